# The search view is a window of the client: the folder libraries are named
# twice for the static link.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_search_view)
  target_link_libraries(test_record_search_view PRIVATE vx_record vx_record_store vx_shell vx_site vx_record vx_shell vx_site vx_link vx_platform Qt6::Test)
  add_dependencies(test_record_search_view art shell_lang)
endif()
