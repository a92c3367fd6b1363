# The live client's small dialogs, opened from the whole program against the
# simulator.
if(TARGET test_shell_live_dialogs)
  target_link_libraries(test_shell_live_dialogs PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_dialogs Orvanta art shell_lang dec_modules)
endif()
