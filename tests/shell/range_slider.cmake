# The range slider's suite spies on its signals.
if(TARGET test_shell_range_slider)
  target_link_libraries(test_shell_range_slider PRIVATE Qt6::Test)
endif()
