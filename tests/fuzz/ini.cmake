# The INI reader and the site tree's line words on arbitrary bytes.
vx_fuzz_target(fuzz_ini
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ini.cpp
  ${CMAKE_SOURCE_DIR}/platform/ini_posix.cpp
  ${CMAKE_SOURCE_DIR}/platform/file_stamp_posix.cpp
  ${CMAKE_SOURCE_DIR}/platform/paths_posix.cpp
  ${CMAKE_SOURCE_DIR}/site/tree_line.cpp)
