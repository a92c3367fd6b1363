# Search from the real main window's wall.
if(TARGET test_shell_live_search)
  target_link_libraries(test_shell_live_search PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_search art shell_lang dec_modules)
endif()
