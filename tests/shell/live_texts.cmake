# Names on live tiles through the whole client: the main-window libraries,
# the art, the texts and the decoder modules; QTest input events.
if(TARGET test_shell_live_texts)
  target_link_libraries(test_shell_live_texts PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_texts art shell_lang dec_modules)
endif()
