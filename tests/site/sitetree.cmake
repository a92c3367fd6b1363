# The site tree control's suite drives the widget with QTest input events.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_site_site_tree_ctrl)
  target_link_libraries(test_site_site_tree_ctrl PRIVATE Qt6::Test)
endif()
# It loads the menu pictures the art generator draws.
if(TARGET test_site_site_tree_ctrl AND TARGET art)
  add_dependencies(test_site_site_tree_ctrl art)
endif()
