# QzFieldPolicy: the numeric field's value and its text-value policy (format,
# range, units, character filter); pure C++, the edit control's Qt-free half.
add_library(numeric_fieldpolicy STATIC ${CMAKE_CURRENT_LIST_DIR}/QzFieldPolicy.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/QzFieldPolicy.h)
target_link_libraries(numeric_fieldpolicy PUBLIC numeric_fields units)
