# Audio codec suites and benchmark: libspandsp and FFmpeg serve as
# reference coders.
pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)
if(TARGET test_link_g726)
  target_link_libraries(test_link_g726 PRIVATE PkgConfig::SPANDSP PkgConfig::FFMPEG)
endif()
if(TARGET test_link_g711)
  target_link_libraries(test_link_g711 PRIVATE PkgConfig::SPANDSP)
endif()

# Benchmarks are created after this file is read; wire them at the end of
# the folder.
function(vx_audio_bench_wiring)
  if(TARGET link_bench_g726)
    target_link_libraries(link_bench_g726 PRIVATE PkgConfig::SPANDSP PkgConfig::FFMPEG)
  endif()
endfunction()
cmake_language(DEFER CALL vx_audio_bench_wiring)
