# Live drawing suite: its wall screenshot decodes a test stream with the
# built decoder modules.
if(TARGET test_link_live_draw)
  target_link_libraries(test_link_live_draw PRIVATE vx_dec_fixture)
  add_dependencies(test_link_live_draw dec_modules art)
endif()
