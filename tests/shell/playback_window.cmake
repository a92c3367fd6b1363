# The remote playback window of the real main window against the simulator.
if(TARGET test_shell_playback_window)
  target_link_libraries(test_shell_playback_window PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_playback_window art shell_lang dec_modules)
endif()
