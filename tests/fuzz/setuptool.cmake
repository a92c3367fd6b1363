# The setup tool's settings-file reader, image unpackers, reply readers and
# the read's reply table.
vx_fuzz_target(fuzz_setuptool
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_setuptool.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/qm4_format.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/parameter_image.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/hex_frames.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/upload_reply.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/byte_helpers.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/section_sizes.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/setup_state.cpp
  ${CMAKE_SOURCE_DIR}/setuptool/model_table.cpp)
