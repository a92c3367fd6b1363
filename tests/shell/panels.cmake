# The control panels and PTZ buttons on the real main window, against the
# simulator: the main-window libraries, the art, the texts and the decoders.
if(TARGET test_shell_live_panels)
  target_link_libraries(test_shell_live_panels PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_panels art shell_lang dec_modules)
endif()
