# Stand-ins the remote-setup suites put into their sandbox's program folder:
# the configuration library (with every export, and without LoadConfig) and
# the setup tool.
set(vx_standin_dir ${CMAKE_BINARY_DIR}/tests/standins)
foreach(kind full noload)
  add_library(standin_dorvik_${kind} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/stub_dorvik.cpp)
  target_link_libraries(standin_dorvik_${kind} PRIVATE vx_config Qt6::Widgets)
  set_target_properties(standin_dorvik_${kind} PROPERTIES
    OUTPUT_NAME Dorvik
    LIBRARY_OUTPUT_DIRECTORY ${vx_standin_dir}/${kind}
    CXX_VISIBILITY_PRESET hidden)
endforeach()
target_compile_definitions(standin_dorvik_noload PRIVATE STUB_WITHOUT_LOADCONFIG)
add_executable(standin_falbrek ${CMAKE_CURRENT_SOURCE_DIR}/stub_falbrek.cpp)
target_include_directories(standin_falbrek PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(standin_falbrek PROPERTIES OUTPUT_NAME Falbrek_H264 RUNTIME_OUTPUT_DIRECTORY ${vx_standin_dir}/tool)
