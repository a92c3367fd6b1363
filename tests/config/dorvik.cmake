# The configuration library itself: the thin suite binds its exports by name
# (the platform layer and controls it shares with its host), the client
# suite runs it inside the live client, and the remote-setup suites that read
# no call log of the stand-in run once more with it (RealDorvik.*).
if(TARGET test_config_dorvik_exports)
  target_link_libraries(test_config_dorvik_exports PRIVATE vx_controls Qt6::Test)
  add_dependencies(test_config_dorvik_exports Dorvik art)
endif()
if(TARGET test_config_dorvik_client)
  target_link_libraries(test_config_dorvik_client PRIVATE vx_shell Qt6::Test)
  target_compile_definitions(test_config_dorvik_client PRIVATE SYS_PEER_EXE="$<TARGET_FILE:sys_peer>")
  add_dependencies(test_config_dorvik_client Dorvik Orvanta art shell_lang dec_modules standin_dorvik_full sys_peer)
endif()

set(vx_real_setup test_config_remote_setup_real)
add_executable(${vx_real_setup} ${CMAKE_SOURCE_DIR}/tests/shell/test_remote_setup.cpp)
set_target_properties(${vx_real_setup} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
target_link_libraries(${vx_real_setup} PRIVATE vx_test_main_qt vx_shell Qt6::Test GTest::gtest GTest::gmock)
target_compile_definitions(${vx_real_setup} PRIVATE
  VX_STANDIN_DIR="${CMAKE_BINARY_DIR}/tests/standins" VX_REAL_DORVIK="$<TARGET_FILE:Dorvik>")
add_dependencies(${vx_real_setup} Dorvik Orvanta art shell_lang dec_modules
                 standin_dorvik_full standin_dorvik_noload standin_falbrek)
gtest_discover_tests(${vx_real_setup}
  DISCOVERY_TIMEOUT 60
  TEST_PREFIX "RealDorvik."
  TEST_FILTER "Answers/RemoteSetupApply.*:RemoteSetup.RefusedUploadChunkClosesTheWaitBox:Forms/RemoteSetupHostile.*-Forms/RemoteSetupHostile.DownloadEndsOrGoesOnAsItShould/ShortDiskStatus"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
