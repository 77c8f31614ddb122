# QzFields: number text (format engine, format types, cleaning and reading).
add_library(numeric_fields STATIC ${CMAKE_CURRENT_LIST_DIR}/QzFields.cpp ${CMAKE_CURRENT_LIST_DIR}/QzFields.h)
target_link_libraries(numeric_fields PUBLIC platform_sysutils)
