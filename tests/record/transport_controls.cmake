# The transport controls act on the client's search views: the folder
# libraries are named twice for the static link.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_record_transport_controls)
  target_link_libraries(test_record_transport_controls PRIVATE vx_record vx_record_store vx_shell vx_site vx_record vx_shell vx_site vx_link vx_platform Qt6::Test)
  add_dependencies(test_record_transport_controls art shell_lang)
endif()
