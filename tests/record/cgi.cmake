# The web-CGI link's suites build on the connection and the client's hosts.
foreach(t test_record_cgi_stream test_record_cgi_link)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vx_shell)
  endif()
endforeach()
