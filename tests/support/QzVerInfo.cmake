# QzVerInfo: fixtures made by a resource compiler, our own embedded block, errors.
kelt_add_test(qzverinfo_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/QzVerInfoTest.cpp
  LIBS support_verinfo platform_version_writer
  DEFINITIONS KELT_VERSION_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/version")
kelt_embed_version_info(qzverinfo_tests)
