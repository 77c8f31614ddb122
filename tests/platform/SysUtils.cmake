# The Windows-1252 codec and its QString adapter.
add_executable(sysutils_tests ${CMAKE_CURRENT_LIST_DIR}/Windows1252Test.cpp)
target_link_libraries(sysutils_tests PRIVATE platform_sysutils Qt6::Core GTest::gtest_main)
set_target_properties(sysutils_tests PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
gtest_discover_tests(sysutils_tests DISCOVERY_MODE PRE_TEST)
