# Local servers: the channel's frames, and the runtime driving real server processes.
add_executable(local_client_helper ${CMAKE_CURRENT_LIST_DIR}/LocalClientHelper.cpp)
target_link_libraries(local_client_helper PRIVATE server recording_coil_client)
set_target_properties(local_client_helper PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

add_executable(local_server_tests ${CMAKE_CURRENT_LIST_DIR}/LocalServerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ComWireTest.cpp)
target_link_libraries(local_server_tests PRIVATE kelt_test_main platform_com platform_registry server
  recording_coil_client ${CMAKE_DL_LIBS})
add_dependencies(local_server_tests local_client_helper KeltCoilServer KeltCoilServerExe)
target_compile_definitions(local_server_tests PRIVATE
  LOCAL_CLIENT="$<TARGET_FILE:local_client_helper>"
  KELT_COIL_SERVER="$<TARGET_FILE:KeltCoilServer>"
  KELT_COIL_SERVER_EXE="$<TARGET_FILE:KeltCoilServerExe>")
gtest_discover_tests(local_server_tests DISCOVERY_MODE PRE_TEST)
