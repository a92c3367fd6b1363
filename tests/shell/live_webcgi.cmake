# A web-CGI recorder through the whole client: the main window with the
# HTTP link and the live recorder, the art, the texts and the decoder
# modules.
if(TARGET test_shell_live_webcgi)
  target_link_libraries(test_shell_live_webcgi PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_webcgi art shell_lang dec_modules)
endif()
