# The remote-setup dialog in the whole program, with the stand-ins of the
# configuration library and the setup tool (tests/config/standins.cmake).
if(TARGET test_shell_remote_setup)
  target_link_libraries(test_shell_remote_setup PRIVATE vx_site vx_record vx_shell vx_site vx_link vx_platform Qt6::Test)
  target_compile_definitions(test_shell_remote_setup PRIVATE VX_STANDIN_DIR="${CMAKE_BINARY_DIR}/tests/standins")
  add_dependencies(test_shell_remote_setup Orvanta art shell_lang dec_modules
                   standin_dorvik_full standin_dorvik_noload standin_falbrek)
endif()
