# The playback window's benchmark links the record library, which calls the
# main window back: the folder libraries are named twice for the static link.
if(VX_BENCHMARKS)
  cmake_language(DEFER CALL target_link_libraries shell_bench_playback_present PRIVATE
    vx_shell vx_site vx_record vx_shell vx_site vx_link vx_platform)
endif()
