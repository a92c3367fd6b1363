# A web-CGI recorder through the whole client: the main-window libraries
# with the HTTP link and the live recorder, the art, the texts and the
# decoder modules.
if(TARGET test_shell_live_webcgi)
  target_link_libraries(test_shell_live_webcgi PRIVATE vx_site vx_record vx_record_store vx_shell vx_site vx_link vx_platform Qt6::Test)
  add_dependencies(test_shell_live_webcgi art shell_lang dec_modules)
endif()
