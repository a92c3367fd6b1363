# The live client as scripts/run starts it, against the simulator: the whole
# program, its art, texts and decoder modules, driven with QTest input events.
if(TARGET test_shell_live_client)
  target_link_libraries(test_shell_live_client PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_client Orvanta art shell_lang dec_modules)
endif()
