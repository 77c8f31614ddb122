# Local servers: the channel's frames, and the runtime driving real server processes.
add_executable(local_client_helper ${CMAKE_CURRENT_LIST_DIR}/LocalClientHelper.cpp)
target_link_libraries(local_client_helper PRIVATE server recording_coil_client)

kelt_add_test(local_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalServerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ComWireTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallBatchTest.cpp
  LIBS kelt_test_main platform_com platform_registry server recording_coil_client ${CMAKE_DL_LIBS}
  DEFINITIONS
    LOCAL_CLIENT="$<TARGET_FILE:local_client_helper>"
    KELT_COIL_SERVER="$<TARGET_FILE:KeltCoilServer>"
    KELT_COIL_SERVER_EXE="$<TARGET_FILE:KeltCoilServerExe>"
  DEPENDS local_client_helper KeltCoilServer KeltCoilServerExe)
