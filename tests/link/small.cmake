# Small-stream decoder suites and benchmark: the round trip and the benchmark
# take their streams from the separate encoder of tools/smallenc, and the
# round trip runs its command-line program.
if(TARGET test_link_small_roundtrip)
  target_link_libraries(test_link_small_roundtrip PRIVATE smallenc)
  add_dependencies(test_link_small_roundtrip vx_smallenc)
  target_compile_definitions(test_link_small_roundtrip PRIVATE VX_SMALLENC_PROGRAM="$<TARGET_FILE:vx_smallenc>")
endif()

# The benchmark is made after this file runs; wire it at the end of the folder.
function(vx_small_wire_bench)
  if(TARGET link_bench_small_decoder)
    target_link_libraries(link_bench_small_decoder PRIVATE smallenc)
  endif()
endfunction()
cmake_language(DEFER CALL vx_small_wire_bench)
