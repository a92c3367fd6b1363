# A folder recording with its audio on the real main window, its picture made to lag.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_shell_live_catch_up)
  target_link_libraries(test_shell_live_catch_up PRIVATE vx_shell Qt6::Test)
  add_dependencies(test_shell_live_catch_up art shell_lang dec_modules)
endif()
