# The full-screen view in the real main window with live pictures.
if(TARGET test_shell_full_screen)
  target_link_libraries(test_shell_full_screen PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_full_screen art shell_lang dec_modules)
endif()
