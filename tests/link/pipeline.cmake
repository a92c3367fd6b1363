# Playback pipeline and HTTP-link frame suites: H.264 streams from the decoder
# fixture, small streams from the encoder of tools/smallenc, the decoder
# modules and art the live engine loads.
if(TARGET test_link_playback_pipeline)
  target_link_libraries(test_link_playback_pipeline PRIVATE vx_dec_fixture smallenc)
  add_dependencies(test_link_playback_pipeline dec_modules art)
endif()
