# The search view is a window of the client.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_search_view)
  target_link_libraries(test_record_search_view PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_record_search_view art shell_lang)
endif()
