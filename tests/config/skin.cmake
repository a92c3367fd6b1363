# The library's controls, built into their suite from the library's sources
# (the library itself shows nothing but its exports).
if(TARGET test_config_skin)
  target_sources(test_config_skin PRIVATE ${CMAKE_SOURCE_DIR}/config/skin_button.cpp
                                          ${CMAKE_SOURCE_DIR}/config/edit_ext.cpp)
  target_link_libraries(test_config_skin PRIVATE vx_controls vx_platform Qt6::Test)
endif()
if(TARGET test_config_area_page)
  target_sources(test_config_area_page PRIVATE ${CMAKE_SOURCE_DIR}/config/skin_button.cpp
                                               ${CMAKE_SOURCE_DIR}/config/area_page.cpp)
  target_link_libraries(test_config_area_page PRIVATE vx_controls vx_platform Qt6::Test)
endif()
