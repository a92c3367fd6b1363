# The store's writers driven by script from the Python suites, which read
# the files back with their own reader (store_reader.py).
add_executable(record_store_tool ${CMAKE_CURRENT_SOURCE_DIR}/store_tool.cpp)
set_target_properties(record_store_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
target_link_libraries(record_store_tool PRIVATE vx_record_store)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# One ctest a suite of a Python module (named prefix + suite), each with the
# store tool.
function(vx_store_suites prefix module)
  foreach(suite ${ARGN})
    add_test(NAME ${prefix}${suite}
      COMMAND Python3::Interpreter -m unittest -v ${module}.${suite}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${prefix}${suite} PROPERTIES
      ENVIRONMENT "STORE_TOOL=$<TARGET_FILE:record_store_tool>;PYTHONDONTWRITEBYTECODE=1"
      TIMEOUT 300)
  endforeach()
endfunction()

vx_store_suites(RecordStore. test_store StartTimes Headers VideoRoundTrip FrameHeaderChain BackupAudio LiveAudio DvrInfo Mends Names)
vx_store_suites(RecordFile.Python test_record_file Writer Reader)
# The data-set reader's dump against the generator's manifest.
vx_store_suites(RecordDataset. test_dataset Manifest Frames RecorderLayout RecordAudio AudioSeconds Names BadInput)
