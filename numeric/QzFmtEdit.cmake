# QzFmtEdit: the formatted numeric edit control (Qt Widgets; not in fuzz-only builds).
if(NOT KELT_FUZZ_ONLY)
  add_library(numeric_fmtedit STATIC ${CMAKE_CURRENT_LIST_DIR}/QzFmtEdit.cpp ${CMAKE_CURRENT_LIST_DIR}/QzFmtEdit.h)
  target_link_libraries(numeric_fmtedit PUBLIC Qt6::Widgets numeric_fieldpolicy PRIVATE platform_ui)
  kelt_qt_target(numeric_fmtedit)
endif()
