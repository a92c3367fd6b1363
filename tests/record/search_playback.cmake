# Remote playback by a search view is a window of the client.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_search_playback)
  target_link_libraries(test_record_search_playback PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_record_search_playback art shell_lang dec_modules)
endif()
