# The tree-file tests' second process: a titled window that logs what it
# gets, a one-shot sender, and a loop of saves to kill.
add_executable(site_tree_peer ${CMAKE_CURRENT_LIST_DIR}/tree_peer.cpp)
set_target_properties(site_tree_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
target_link_libraries(site_tree_peer PRIVATE vx_site Qt6::Widgets)

if(TARGET test_site_tree_config)
  add_dependencies(test_site_tree_config site_tree_peer)
  target_compile_definitions(test_site_tree_config PRIVATE TREE_PEER_EXE="$<TARGET_FILE:site_tree_peer>")
endif()
