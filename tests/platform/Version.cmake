# platform/version: PE fixtures, our own ELF block, hostile images.
kelt_add_test(version_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionTest.cpp
  LIBS platform_version_writer
  DEFINITIONS KELT_VERSION_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/version")
# The test reads this block back from its own executable.
kelt_embed_version_info(version_tests DESCRIPTION "Version reader test" FLAGS 0)
