# Remote playback in a tile of the real main window's wall.
if(TARGET test_shell_live_playback)
  target_link_libraries(test_shell_live_playback PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_playback art shell_lang dec_modules)
endif()
