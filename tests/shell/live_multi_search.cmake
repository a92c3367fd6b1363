# The multi search through the whole client: the main window, its search
# views and the playback window against the simulator.
if(TARGET test_shell_live_multi_search)
  target_link_libraries(test_shell_live_multi_search PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_multi_search art shell_lang dec_modules)
endif()
