find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_player_time_slider)
  target_link_libraries(test_player_time_slider PRIVATE Qt6::Test)
endif()
