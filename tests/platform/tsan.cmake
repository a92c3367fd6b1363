# The ThreadSanitizer build checks that it sees the hand-over to the UI
# thread (no report with the suite's suppressions) and still reports a race
# planted inside a posted function.
if(VX_SANITIZE STREQUAL "thread")
  add_executable(tsan_hand_over ${CMAKE_CURRENT_LIST_DIR}/tsan_hand_over.cpp)
  set_target_properties(tsan_hand_over PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(tsan_hand_over PRIVATE vx_platform Qt6::Core)
  set(supp ${CMAKE_SOURCE_DIR}/tests/link/conn_tsan.supp)
  add_test(NAME TsanHandOver.OrderedPostsGiveNoReport COMMAND tsan_hand_over ordered)
  set_tests_properties(TsanHandOver.OrderedPostsGiveNoReport PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=suppressions=${supp} exitcode=66 halt_on_error=0"
    FAIL_REGULAR_EXPRESSION "ThreadSanitizer"
    PASS_REGULAR_EXPRESSION "hand-over done: 14"
    TIMEOUT 60)
  add_test(NAME TsanHandOver.PlantedRaceIsReported COMMAND tsan_hand_over race)
  set_tests_properties(TsanHandOver.PlantedRaceIsReported PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=suppressions=${supp} exitcode=66 halt_on_error=0"
    PASS_REGULAR_EXPRESSION "ThreadSanitizer: data race.*plantedRead"
    TIMEOUT 60)
endif()
