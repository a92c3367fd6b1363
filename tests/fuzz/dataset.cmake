# The store's readers of data sets and hour files on arbitrary bytes.
vx_fuzz_target(fuzz_dataset
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dataset.cpp
  ${CMAKE_SOURCE_DIR}/record/store_index.cpp
  ${CMAKE_SOURCE_DIR}/record/store_entry.cpp
  ${CMAKE_SOURCE_DIR}/record/store_dataset.cpp
  ${CMAKE_SOURCE_DIR}/platform/binfile_posix.cpp
  ${CMAKE_SOURCE_DIR}/platform/paths_posix.cpp)
