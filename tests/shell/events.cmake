# The event actions of the whole main window, with the art, the texts and
# the decoder modules; the end-to-end case against the simulator.
if(TARGET test_shell_event_actions)
  target_link_libraries(test_shell_event_actions PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_event_actions Orvanta art shell_lang dec_modules)
endif()
