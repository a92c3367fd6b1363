# The backup dialog's suite drives its window with QTest over the link's
# test support.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_backup_dlg)
  target_link_libraries(test_record_backup_dlg PRIVATE vx_site vx_record vx_record_store vx_shell vx_site vx_record vx_shell vx_link vx_platform Qt6::Test)
  add_dependencies(test_record_backup_dlg art)
endif()
