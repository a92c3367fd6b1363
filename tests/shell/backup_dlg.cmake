# The backup dialog's suite drives its window with QTest against the
# simulator, without the main window.
if(TARGET test_shell_backup_dlg)
  target_link_libraries(test_shell_backup_dlg PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_backup_dlg art)
endif()
