# The store's writers driven by script from the Python suites, which read
# the files back with their own reader (store_reader.py).
add_executable(record_store_tool ${CMAKE_CURRENT_SOURCE_DIR}/store_tool.cpp)
set_target_properties(record_store_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
target_link_libraries(record_store_tool PRIVATE vx_record_store)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(suite StartTimes Headers VideoRoundTrip FrameHeaderChain BackupAudio LiveAudio DvrInfo Mends Names)
  add_test(NAME RecordStore.${suite}
    COMMAND Python3::Interpreter -m unittest -v test_store.${suite}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(RecordStore.${suite} PROPERTIES
    ENVIRONMENT "STORE_TOOL=$<TARGET_FILE:record_store_tool>;PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 300)
endforeach()

foreach(suite Writer Reader)
  add_test(NAME RecordFile.Python${suite}
    COMMAND Python3::Interpreter -m unittest -v test_record_file.${suite}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(RecordFile.Python${suite} PROPERTIES
    ENVIRONMENT "STORE_TOOL=$<TARGET_FILE:record_store_tool>;PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 300)
endforeach()

# The data-set reader's dump against the generator's manifest.
foreach(suite Manifest Frames Names BadInput)
  add_test(NAME RecordDataset.${suite}
    COMMAND Python3::Interpreter -m unittest -v test_dataset.${suite}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(RecordDataset.${suite} PROPERTIES
    ENVIRONMENT "STORE_TOOL=$<TARGET_FILE:record_store_tool>;PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 300)
endforeach()
