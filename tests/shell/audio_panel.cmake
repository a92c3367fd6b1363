# The audio panel through the real main window: the whole client with its
# art and texts; libspandsp decodes the talk the simulator kept.
if(TARGET test_shell_audio_panel)
  pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)
  target_link_libraries(test_shell_audio_panel PRIVATE vx_shell
                        Qt6::Test PkgConfig::SPANDSP)
  add_dependencies(test_shell_audio_panel Orvanta art shell_lang dec_modules)
endif()
