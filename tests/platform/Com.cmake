kelt_add_test(com_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComTest.cpp
  LIBS kelt_test_main platform_com platform_registry server
  DEFINITIONS
    NO_ENTRY_LIB="$<TARGET_FILE:NoEntryLib>"
    UNKNOWN_ONLY_SERVER="$<TARGET_FILE:UnknownOnlyServer>"
    NULL_FACTORY_SERVER="$<TARGET_FILE:NullFactoryServer>"
    KREGSVR="$<TARGET_FILE:kregsvr>"
  DEPENDS NoEntryLib UnknownOnlyServer NullFactoryServer kregsvr)

kelt_add_test(registry_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryTest.cpp
  LIBS kelt_test_main platform_registry)
