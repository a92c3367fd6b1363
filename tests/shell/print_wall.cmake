# Print & Save from the real main window's wall with live pictures.
if(TARGET test_shell_print_wall)
  target_link_libraries(test_shell_print_wall PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_print_wall art shell_lang dec_modules)
endif()
