# The program suite starts the real Zentho_Pro and compares what it writes
# with the build's payloads; sys_peer sends it messages from another process.
if(TARGET test_player_player_program)
  add_dependencies(test_player_player_program Zentho_Pro VTX_SDK_H264_Dec sys_peer)
  target_compile_definitions(test_player_player_program PRIVATE
    SYS_PEER_EXE="$<TARGET_FILE:sys_peer>"
    PAYLOAD_KIT="${CMAKE_BINARY_DIR}/payload/VTX_SDK_H264_Dec.dll"
    PAYLOAD_INSTALLER="${CMAKE_BINARY_DIR}/payload/XviD_Codec.exe")
endif()
