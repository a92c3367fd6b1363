# The live recorder's suite keeps its tile records on the client's wall.
if(TARGET test_record_live_recorder)
  target_link_libraries(test_record_live_recorder PRIVATE vx_shell)
endif()
