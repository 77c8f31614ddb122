# The editor window on the offscreen platform. The test program carries a
# version block of its own, as the product's executable does, for the title.
kelt_add_test(inipad_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/QzIniPadTest.cpp
  LIBS kelt_test_main support_inipad support_registry
  DEFINITIONS NO_VERSION_FILE="${PROJECT_SOURCE_DIR}/tests/fixtures/version/no-version.dll")
kelt_embed_version_info(inipad_tests PRODUCT_NAME "KeltControl" VERSION 1.2.2.0)
