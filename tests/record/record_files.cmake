# Remote playback of a record-file recorder: a window of the client, and the
# day's frames from the small-stream encoder's program.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_record_files)
  target_link_libraries(test_record_record_files PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_record_record_files art shell_lang dec_modules vx_smallenc)
  target_compile_definitions(test_record_record_files PRIVATE VX_SMALLENC_PROGRAM="$<TARGET_FILE:vx_smallenc>")
endif()
