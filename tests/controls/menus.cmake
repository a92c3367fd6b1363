# The menu and tree suites drive widgets with QTest input events.
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(t test_controls_owner_draw_menu test_controls_multi_tree)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE Qt6::Test)
  endif()
endforeach()
