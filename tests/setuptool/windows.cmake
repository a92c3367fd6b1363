# The suites that drive the tool's windows read the English texts, the icon
find_package(Qt6 REQUIRED COMPONENTS Test)
# and the status pictures of the build's program folder.
foreach(t test_setuptool_startup test_setuptool_language test_setuptool_windows)
  if(TARGET ${t})
    add_dependencies(${t} setuptool_lang art)
  endif()
endforeach()
foreach(t test_setuptool_startup test_setuptool_language test_setuptool_windows)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE Qt6::Test)
  endif()
endforeach()
