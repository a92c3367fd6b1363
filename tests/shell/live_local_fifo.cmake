# Pipes in place of store files dropped on a tile of the real main window.
if(TARGET test_shell_live_local_fifo)
  target_link_libraries(test_shell_live_local_fifo PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_local_fifo art shell_lang dec_modules)
endif()
