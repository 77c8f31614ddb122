kelt_add_test(qzfields_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/QzFieldsTest.cpp LIBS numeric_fields)
