kelt_add_test(qzfieldpolicy_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/QzFieldPolicyTest.cpp LIBS numeric_fieldpolicy)
