# The video wall suite decodes a test stream with the built decoder modules
# and loads the wall's art.
if(TARGET test_shell_cameo_panel)
  target_link_libraries(test_shell_cameo_panel PRIVATE vx_dec_fixture)
  add_dependencies(test_shell_cameo_panel dec_modules art shell_lang)
endif()
