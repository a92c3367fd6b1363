# The wait box in the real main window.
if(TARGET test_shell_wait_box)
  target_link_libraries(test_shell_wait_box PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_wait_box Orvanta art shell_lang dec_modules)
endif()
