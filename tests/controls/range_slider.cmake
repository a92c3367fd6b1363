# The range slider's suite spies on its signals.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_controls_range_slider)
  target_link_libraries(test_controls_range_slider PRIVATE Qt6::Test)
endif()
