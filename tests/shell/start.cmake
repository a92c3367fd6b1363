# The operator's road from the program's start in the default setup of
# scripts/run: the whole client, its art, texts and decoder modules, driven
# with QTest input events.
if(TARGET test_shell_live_start)
  target_link_libraries(test_shell_live_start PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_start Orvanta art shell_lang dec_modules)
endif()
