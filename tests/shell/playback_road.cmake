# The operator's road from the search to the backup through the real main window.
if(TARGET test_shell_playback_road)
  target_link_libraries(test_shell_playback_road PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_playback_road art shell_lang dec_modules)
endif()
