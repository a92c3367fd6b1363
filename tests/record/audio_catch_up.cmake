# Picture and recorded audio kept together: folder sources and the shared view.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_audio_catch_up)
  target_link_libraries(test_record_audio_catch_up PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_record_audio_catch_up art shell_lang dec_modules)
endif()
