# Live data and channel-thread suites: H.264 streams from the decoder
# fixture, the decoder modules and art the live engine loads.
foreach(t test_link_live_data test_link_channel_thread)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_dec_fixture)
    add_dependencies(${t} dec_modules art)
  endif()
endforeach()

# The benchmark is made after this file runs; wire it at the end of the folder.
function(vx_livedata_wire_bench)
  if(TARGET link_bench_live_road)
    target_link_libraries(link_bench_live_road PRIVATE vx_dec_fixture PkgConfig::FFMPEG)
    add_dependencies(link_bench_live_road dec_modules)
    target_compile_definitions(link_bench_live_road PRIVATE VX_BENCH_PROGRAM_DIR="${VX_PROGRAM_DIR}")
  endif()
endfunction()
cmake_language(DEFER CALL vx_livedata_wire_bench)
