# The item and dialog suites put the client's own video wall behind the tree.
foreach(t test_site_tree_items test_site_site_dialogs)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_shell)
  endif()
endforeach()
