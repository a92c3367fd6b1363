# The client's start with its default sound devices: the whole client with
# the art, the texts and the decoder modules of the live road.
if(TARGET test_shell_sound_start)
  target_link_libraries(test_shell_sound_start PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_sound_start art shell_lang dec_modules)
endif()
