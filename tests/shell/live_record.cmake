# Recording through the whole client: the main-window libraries with the
# live recorder, the art, the texts and the decoder modules; small-stream
# cameras send frames of the small-stream encoder.
if(TARGET test_shell_live_record)
  target_link_libraries(test_shell_live_record PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_record art shell_lang dec_modules vx_smallenc)
  target_compile_definitions(test_shell_live_record PRIVATE VX_SMALLENC_PROGRAM="$<TARGET_FILE:vx_smallenc>")
endif()
