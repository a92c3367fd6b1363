# The connect-progress dialog reaches the main window, the recorder list and
# the recorder items; both
# suites load the language file and the dialog's art.
if(TARGET test_shell_connect_dlg)
  target_link_libraries(test_shell_connect_dlg PRIVATE vx_shell)
  add_dependencies(test_shell_connect_dlg art shell_lang)
endif()
if(TARGET test_shell_wall_cameras)
  add_dependencies(test_shell_wall_cameras shell_lang)
endif()
