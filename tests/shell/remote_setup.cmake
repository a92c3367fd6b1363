# The remote-setup dialog in the whole program, with the stand-ins of the
# configuration library and the setup tool (tests/config/standins.cmake).
if(TARGET test_shell_remote_setup)
  target_link_libraries(test_shell_remote_setup PRIVATE vx_shell Qt6::Test)
  target_compile_definitions(test_shell_remote_setup PRIVATE VX_STANDIN_DIR="${CMAKE_BINARY_DIR}/tests/standins")
  add_dependencies(test_shell_remote_setup Orvanta art shell_lang dec_modules
                   standin_dorvik_full standin_dorvik_noload standin_falbrek)
endif()

# Every suite of the main window puts the library's stand-in into its
# program folder (main_dlg_support.h).
file(GLOB vx_shell_suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
foreach(src ${vx_shell_suites})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "^test_" "" stem ${stem})
  if(TARGET test_shell_${stem})
    add_dependencies(test_shell_${stem} standin_dorvik_full)
  endif()
endforeach()
