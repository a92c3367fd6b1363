# The main window suite presses keys through the window system.
if(TARGET test_player_player_tables)
  target_link_libraries(test_player_player_tables PRIVATE Qt6::Test)
endif()
