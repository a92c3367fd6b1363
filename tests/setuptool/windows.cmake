# The suites that drive the tool's windows read the English texts, the icon
find_package(Qt6 REQUIRED COMPONENTS Test)
# and the status pictures of the build's program folder.
foreach(t test_setuptool_startup test_setuptool_language test_setuptool_windows test_setuptool_main_window
          test_setuptool_record_page test_setuptool_schedule test_setuptool_input_filters
          test_setuptool_camera_page test_setuptool_playback_display_pages
          test_setuptool_event_page test_setuptool_motion_zone test_setuptool_event_dialogs
          test_setuptool_network_system test_setuptool_user_accounts
          test_setuptool_serial_line test_setuptool_write_dvr test_setuptool_read_dvr test_setuptool_text_report
          test_setuptool_date_time_form)
  if(TARGET ${t})
    add_dependencies(${t} setuptool_lang art)
  endif()
endforeach()
foreach(t test_setuptool_startup test_setuptool_language test_setuptool_windows test_setuptool_main_window
          test_setuptool_form_layer test_setuptool_record_page test_setuptool_schedule
          test_setuptool_input_filters test_setuptool_camera_page test_setuptool_playback_display_pages
          test_setuptool_event_page test_setuptool_motion_zone test_setuptool_event_dialogs
          test_setuptool_network_system test_setuptool_user_accounts
          test_setuptool_serial_line test_setuptool_write_dvr test_setuptool_read_dvr test_setuptool_text_report
          test_setuptool_date_time_form)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE Qt6::Test)
  endif()
endforeach()
# The exit notice goes to a window of a second process.
if(TARGET test_setuptool_main_window AND TARGET sys_peer)
  add_dependencies(test_setuptool_main_window sys_peer)
  target_compile_definitions(test_setuptool_main_window PRIVATE SYS_PEER_EXE="$<TARGET_FILE:sys_peer>")
endif()
