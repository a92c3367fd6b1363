# The small-stream decoder on arbitrary payloads.
vx_fuzz_target(fuzz_small_decoder
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_small_decoder.cpp
  ${CMAKE_SOURCE_DIR}/live/small_decoder.cpp
  ${CMAKE_SOURCE_DIR}/live/small_picture_pool.cpp)
