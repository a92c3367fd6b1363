# The reconnect worker of the whole main window against the simulator.
if(TARGET test_shell_live_reconnect)
  target_link_libraries(test_shell_live_reconnect PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_reconnect art shell_lang dec_modules)
endif()
