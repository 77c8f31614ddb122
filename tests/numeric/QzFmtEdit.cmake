# Widget tests of TFmtEdit, with a small .ui form that uses it as a custom widget.
kelt_add_test(qzfmtedit_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QzFmtEditTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QzFmtEditTestForm.ui
  LIBS numeric_fmtedit kelt_test_main)
