# ResultsFolder: beside the executable when it takes files, else the user's documents.
add_library(support_resultsfolder STATIC ${CMAKE_CURRENT_LIST_DIR}/ResultsFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsFolder.h)
target_link_libraries(support_resultsfolder PRIVATE Qt6::Core)
