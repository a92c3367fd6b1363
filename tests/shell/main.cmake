# The main-window and application suites run the whole client: its
# libraries, the skin art and, for the
# process test, the program itself.
foreach(t test_shell_main_dlg test_shell_live_app)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_shell)
    add_dependencies(${t} art shell_lang)
  endif()
endforeach()
if(TARGET test_shell_live_app)
  add_dependencies(test_shell_live_app Orvanta)
endif()
