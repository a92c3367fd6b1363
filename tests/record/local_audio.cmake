# Recorded audio of a folder source: a search view with the live-audio receiver.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_local_audio)
  target_link_libraries(test_record_local_audio PRIVATE vx_shell Qt6::Test)
endif()
