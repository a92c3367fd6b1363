# The search replies of a recorder (day list, day maps, index heads and records).
vx_fuzz_target(fuzz_search_replies
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_search_replies.cpp
  ${CMAKE_SOURCE_DIR}/record/search_view_model.cpp
  ${CMAKE_SOURCE_DIR}/record/store_index.cpp
  ${CMAKE_SOURCE_DIR}/record/store_entry.cpp
  ${CMAKE_SOURCE_DIR}/record/store_dataset.cpp
  ${CMAKE_SOURCE_DIR}/platform/binfile_posix.cpp
  ${CMAKE_SOURCE_DIR}/platform/paths_posix.cpp)
