# The multi search is a window of the client beside the search views.
if(TARGET test_record_search_multi)
  target_link_libraries(test_record_search_multi PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_record_search_multi art shell_lang)
endif()
