# Command-41 packets through the live-data receiver.
vx_fuzz_target(fuzz_live_data
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_live_data.cpp
  ${CMAKE_SOURCE_DIR}/link/live_data.cpp)
