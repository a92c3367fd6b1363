# The sound input's WAV reader on arbitrary bytes.
vx_fuzz_target(fuzz_wav
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_wav.cpp
  ${CMAKE_SOURCE_DIR}/platform/sound_file.cpp
  ${CMAKE_SOURCE_DIR}/platform/sound_mixer.cpp
  ${CMAKE_SOURCE_DIR}/platform/sound_portaudio.cpp
  ${CMAKE_SOURCE_DIR}/platform/clock_posix.cpp
  ${CMAKE_SOURCE_DIR}/platform/uithread.cpp
  ${CMAKE_SOURCE_DIR}/platform/file_stamp_posix.cpp)
target_link_libraries(fuzz_wav PRIVATE PkgConfig::PORTAUDIO Qt6::Core)
