# The receive dispatcher of a connected connection. The connection's own
# sources are built with the fuzzer's instrumentation; what they call beyond
# (the rest of the link, platform) comes from the link and platform libraries.
file(GLOB vx_fuzz_dispatch_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/link/vx_net_server*.cpp)
vx_fuzz_target(fuzz_dispatch
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dispatch.cpp
  ${vx_fuzz_dispatch_sources}
  ${CMAKE_SOURCE_DIR}/link/dvr_packet.cpp
  ${CMAKE_SOURCE_DIR}/link/net_server_host.cpp
  ${CMAKE_SOURCE_DIR}/link/record_services.cpp)
target_link_libraries(fuzz_dispatch PRIVATE vx_link vx_platform Qt6::Core)
