# The web-CGI link's suites build on the connection and the client's
# windows: the folder libraries are named twice for the static link.
foreach(t test_record_cgi_stream test_record_cgi_link)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_record vx_record_store vx_shell vx_site vx_record vx_shell vx_site vx_link vx_platform)
  endif()
endforeach()
