# QzRegistry: settings locations, window placement, company information.
add_library(support_registry STATIC ${CMAKE_CURRENT_LIST_DIR}/QzRegistry.cpp ${CMAKE_CURRENT_LIST_DIR}/QzRegistry.h)
target_link_libraries(support_registry PUBLIC platform_registry PRIVATE Qt6::Widgets)
