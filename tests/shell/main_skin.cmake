# The skin and notify-box suites run the whole client: its libraries, the
# art, the texts and QTest input.
foreach(t test_shell_main_skin test_shell_notify_box)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_shell Qt6::Test)
    add_dependencies(${t} art shell_lang)
  endif()
endforeach()
