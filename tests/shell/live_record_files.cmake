# Remote playback of a record-file recorder in a tile of the real main
# window's wall; the recorded frames come from the small-stream encoder.
if(TARGET test_shell_live_record_files)
  target_link_libraries(test_shell_live_record_files PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_record_files art shell_lang dec_modules vx_smallenc)
  target_compile_definitions(test_shell_live_record_files PRIVATE VX_SMALLENC_PROGRAM="$<TARGET_FILE:vx_smallenc>")
endif()
