# Decoder modules, live engine and deinterlace suites: the H.264 fixture
# library, and the built modules and art they load from the program folder.
add_library(vx_dec_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/dec_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/dec_fixture.h)
target_include_directories(vx_dec_fixture PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vx_dec_fixture PUBLIC vx_platform)

foreach(t test_link_decmodule test_link_live_control)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_dec_fixture)
    add_dependencies(${t} dec_modules art)
  endif()
endforeach()

# The benchmark is made after this file runs; wire it at the end of the folder.
function(vx_dec_wire_bench)
  if(TARGET link_bench_decode)
    target_link_libraries(link_bench_decode PRIVATE vx_dec_fixture PkgConfig::FFMPEG)
    add_dependencies(link_bench_decode dec_modules)
    target_compile_definitions(link_bench_decode PRIVATE VX_BENCH_PROGRAM_DIR="${VX_PROGRAM_DIR}")
  endif()
endfunction()
cmake_language(DEFER CALL vx_dec_wire_bench)
