# The main-window command suite runs the whole client, like the main-window
# suite: its libraries and the art; the player button starts the real player.
if(TARGET test_shell_main_commands)
  target_link_libraries(test_shell_main_commands PRIVATE vx_shell)
  add_dependencies(test_shell_main_commands art shell_lang Zentho_Pro VTX_SDK_H264_Dec)
endif()
