# ResultsFolder: a folder that takes files, one that does not, localized documents folders.
kelt_add_test(resultsfolder_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResultsFolderTest.cpp
  LIBS support_resultsfolder kelt_test_main)
