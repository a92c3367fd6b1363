# Every operation of the host interfaces of link/ and site/ is pure.
add_test(NAME HostInterfaces.EveryOperationIsPure
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_hosts.py ${CMAKE_SOURCE_DIR})
