# Live walls through the whole client: the main-window libraries, the art,
# the texts and the decoder modules.
if(TARGET test_shell_live_wall)
  target_link_libraries(test_shell_live_wall PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_wall art shell_lang dec_modules)
endif()
