# The record file's reader on arbitrary indexes and pieces.
vx_fuzz_target(fuzz_record_file
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_record_file.cpp
  ${CMAKE_SOURCE_DIR}/record/store_record_read.cpp)
