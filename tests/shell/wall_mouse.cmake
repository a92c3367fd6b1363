# The wall's mouse and menu in the real main window, with live pictures:
# the main-window libraries, the art, the texts and the decoder modules.
if(TARGET test_shell_wall_mouse)
  target_link_libraries(test_shell_wall_mouse PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_wall_mouse art shell_lang dec_modules)
endif()
