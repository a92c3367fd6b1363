# Every window of the live client through its QWindow, with the program
# started as scripts/run starts it.
if(TARGET test_shell_live_windows)
  target_link_libraries(test_shell_live_windows PRIVATE vx_shell Qt6::Test Qt6::GuiPrivate)
  add_dependencies(test_shell_live_windows art shell_lang dec_modules)
endif()
