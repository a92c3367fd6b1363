# Recording through the whole client: the main-window libraries with the
# live recorder, the art, the texts and the decoder modules.
if(TARGET test_shell_live_record)
  target_link_libraries(test_shell_live_record PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_record art shell_lang dec_modules)
endif()
