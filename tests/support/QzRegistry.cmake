# QzRegistry: placement on real widgets under the offscreen platform, typed
# values, damaged stores, renamed executables and concurrent instances.
add_executable(QzRegistryHelper ${CMAKE_CURRENT_LIST_DIR}/QzRegistryHelper.cpp)
target_link_libraries(QzRegistryHelper PRIVATE support_registry Qt6::Widgets)

kelt_add_test(qzregistry_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/QzRegistryTest.cpp
  LIBS support_registry platform_registry kelt_test_main Qt6::Widgets Qt6::Test
  DEFINITIONS QZREGISTRY_HELPER="$<TARGET_FILE:QzRegistryHelper>"
  DEPENDS QzRegistryHelper)
