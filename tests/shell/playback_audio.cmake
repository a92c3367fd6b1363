# The playback window's "A" button in the real main window against the simulator.
if(TARGET test_shell_playback_audio)
  target_link_libraries(test_shell_playback_audio PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_playback_audio art shell_lang dec_modules)
endif()
