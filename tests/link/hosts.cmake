# Every operation of the host interfaces and sinks of the folders below the shell is pure.
add_test(NAME HostInterfaces.EveryOperationIsPure
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_hosts.py ${CMAKE_SOURCE_DIR})
# No file of a folder includes a folder above it.
add_test(NAME Layers.NoFolderIncludesAHigherOne
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_layers.py ${CMAKE_SOURCE_DIR})
