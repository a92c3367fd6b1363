# The operator's live road through the whole client: the same libraries as
# the main-window suite, with the art, the texts and the decoder modules.
if(TARGET test_shell_live_road)
  target_link_libraries(test_shell_live_road PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_road art shell_lang dec_modules)
endif()
