# The main window suite drives the window through the window system.
if(TARGET test_player_player_window)
  target_link_libraries(test_player_player_window PRIVATE Qt6::Test)
  add_dependencies(test_player_player_window art)
endif()
