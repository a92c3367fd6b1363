# Helpers of the platform service tests: a shared library loaded by a ".dll"
# name, and a peer program for the two-process tests. Both stay in the test
# folder; the tests link them into their sandbox's program folder.
add_library(sys_probe_lib SHARED ${CMAKE_CURRENT_LIST_DIR}/sys_probe_lib.cpp)
set_target_properties(sys_probe_lib PROPERTIES
  OUTPUT_NAME SysProbe
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lib)

add_executable(sys_peer ${CMAKE_CURRENT_LIST_DIR}/sys_peer.cpp)
set_target_properties(sys_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
target_link_libraries(sys_peer PRIVATE vx_platform)

foreach(t dynlib winmsg named_mutex process)
  if(TARGET test_platform_${t})
    add_dependencies(test_platform_${t} sys_probe_lib sys_peer)
    target_compile_definitions(test_platform_${t} PRIVATE
      SYS_PROBE_LIB="$<TARGET_FILE:sys_probe_lib>"
      SYS_PEER_EXE="$<TARGET_FILE:sys_peer>")
  endif()
endforeach()
