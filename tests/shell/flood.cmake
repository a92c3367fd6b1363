# A live flood through the whole client: the main-window libraries, the art,
# the texts and the decoder modules.
if(TARGET test_shell_live_flood)
  target_link_libraries(test_shell_live_flood PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_flood art shell_lang dec_modules)
endif()
