# The playback window's shared audio view against the recorder simulator.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_shared_audio)
  target_link_libraries(test_record_shared_audio PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_record_shared_audio art shell_lang dec_modules)
endif()
