add_executable(com_tests ${CMAKE_CURRENT_LIST_DIR}/ComTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ClassRegistrationTest.cpp)
target_link_libraries(com_tests PRIVATE kelt_test_main platform_com platform_registry server)
add_dependencies(com_tests NoEntryLib UnknownOnlyServer NullFactoryServer kregsvr KeltCoilServer)
target_compile_definitions(com_tests PRIVATE
  NO_ENTRY_LIB="$<TARGET_FILE:NoEntryLib>"
  UNKNOWN_ONLY_SERVER="$<TARGET_FILE:UnknownOnlyServer>"
  NULL_FACTORY_SERVER="$<TARGET_FILE:NullFactoryServer>"
  KELT_COIL_SERVER="$<TARGET_FILE:KeltCoilServer>"
  KREGSVR="$<TARGET_FILE:kregsvr>")
gtest_discover_tests(com_tests DISCOVERY_MODE PRE_TEST)
