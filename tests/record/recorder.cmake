# The live recorder builds on the client's tile records: the folder
# libraries are named twice for the static link.
if(TARGET test_record_live_recorder)
  target_link_libraries(test_record_live_recorder PRIVATE vx_record vx_record_store vx_shell vx_site vx_record vx_shell vx_site vx_link vx_platform)
endif()
