# vx_library(<folder> [SHARED] [LIBS ...])
#   One static library vx_<folder> from every .cpp of the folder (sub-folders
#   excluded); the repository root is on the include path, so code includes
#   "platform/ini.h", "link/net_engine.h" and so on. SHARED: a shared library
#   libvx_<folder>.so in the program folder instead, for services that must
#   exist once in a process that also loads our own libraries.
function(vx_library folder)
  cmake_parse_arguments(ARG "SHARED" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    if(ARG_SHARED)
      add_library(vx_${folder} SHARED ${srcs} ${hdrs})
    else()
      add_library(vx_${folder} STATIC ${srcs} ${hdrs})
    endif()
    target_include_directories(vx_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(vx_${folder} PUBLIC ${ARG_LIBS})
  else()
    # Headers only, for now.
    add_library(vx_${folder} INTERFACE)
    target_include_directories(vx_${folder} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(vx_${folder} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# vx_add_tests(<folder> [PLAIN] [LIBS ...])
#   Every tests/<folder>/test_*.cpp becomes its own executable
#   test_<folder>_<name>, registered test by test with CTest. Each test runs
#   in a process of its own inside a fresh sandbox (see tests/support).
#   PLAIN: no QApplication in main.
#   tests/<folder>/bench_*.cpp become Google Benchmark programs in build/bench
#   (never run by CTest).
function(vx_add_tests folder)
  cmake_parse_arguments(ARG "PLAIN" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    set(exe test_${folder}_${stem})
    add_executable(${exe} ${src})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    if(ARG_PLAIN)
      target_link_libraries(${exe} PRIVATE vx_test_main_plain)
    else()
      target_link_libraries(${exe} PRIVATE vx_test_main_qt)
    endif()
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES
        # One variable only: a list here would be split into properties. The
        # source and program folders are compiled into tests/support.
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 120)
  endforeach()
  # Extra wiring of single test executables (a helper library, a peer
  # program, more libraries) lives in tests/<folder>/*.cmake, one file per
  # concern, so that suites of one folder do not share one list.
  file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(extra ${extras})
    include(${extra})
  endforeach()
  if(VX_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
    foreach(src ${benches})
      get_filename_component(stem ${src} NAME_WE)
      add_executable(${folder}_${stem} ${src})
      set_target_properties(${folder}_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
      target_link_libraries(${folder}_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    endforeach()
  endif()
endfunction()
