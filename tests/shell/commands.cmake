# The main-window command suite runs the whole client, like the main-window
# suite: its libraries (named twice, they use one another) and the art.
if(TARGET test_shell_main_commands)
  target_link_libraries(test_shell_main_commands PRIVATE vx_site vx_record vx_shell vx_site vx_link vx_platform)
  add_dependencies(test_shell_main_commands art shell_lang)
endif()
