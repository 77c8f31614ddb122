# The Windows-1252 codec and its QString adapter.
kelt_add_test(sysutils_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/Windows1252Test.cpp LIBS platform_sysutils Qt6::Core)
