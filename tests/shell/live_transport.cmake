# The search control panel steering tiles of the real main window's wall.
if(TARGET test_shell_live_transport)
  target_link_libraries(test_shell_live_transport PRIVATE vx_site vx_record vx_shell vx_site vx_link vx_platform Qt6::Test)
  add_dependencies(test_shell_live_transport art shell_lang dec_modules)
endif()
