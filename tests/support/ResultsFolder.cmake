# ResultsFolder: a folder that takes files, one that does not, localized documents folders.
add_executable(resultsfolder_tests ${CMAKE_CURRENT_LIST_DIR}/ResultsFolderTest.cpp)
target_link_libraries(resultsfolder_tests PRIVATE support_resultsfolder kelt_test_main)
set_target_properties(resultsfolder_tests PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
gtest_discover_tests(resultsfolder_tests DISCOVERY_MODE PRE_TEST)
