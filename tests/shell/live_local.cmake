# Playback of a folder on the PC in a tile of the real main window's wall;
# the record files' frames come from the small-stream encoder.
if(TARGET test_shell_live_local)
  target_link_libraries(test_shell_live_local PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_local art shell_lang dec_modules vx_smallenc)
  target_compile_definitions(test_shell_live_local PRIVATE VX_SMALLENC_PROGRAM="$<TARGET_FILE:vx_smallenc>")
endif()
