# Folder playback by a search view is a window of the client.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_local_playback)
  target_link_libraries(test_record_local_playback PRIVATE vx_shell Qt6::Test)
endif()
