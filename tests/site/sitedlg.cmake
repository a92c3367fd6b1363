# The site dialogs' suite fills the dialogs with QTest input events.
find_package(Qt6 REQUIRED COMPONENTS Test)
if(TARGET test_site_site_dialogs)
  target_link_libraries(test_site_site_dialogs PRIVATE Qt6::Test)
endif()
if(TARGET test_site_site_dialogs)
  add_dependencies(test_site_site_dialogs art shell_lang)
endif()
