# The print-and-save suite loads the generated logo and the texts.
if(TARGET test_shell_live_print)
  target_link_libraries(test_shell_live_print PRIVATE Qt6::Test)
  add_dependencies(test_shell_live_print art shell_lang)
endif()
