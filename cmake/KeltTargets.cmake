# The build's two shapes of target beside plain libraries.
#
#   kelt_qt_target(<target>)
#     Runs moc and uic for a target that declares Qt objects or carries .ui
#     forms; every other target builds without them.
#
#   kelt_add_test(<target> SOURCES <file>... [LIBS <lib>...] [QT]
#                 [DEFINITIONS <def>...] [DEPENDS <target>...] [PREFIX <text>])
#     A GoogleTest program named after its module (<module>_tests), with its
#     tests discovered when CTest runs, so that a build never runs a test.
#     LIBS without a main of their own get GTest::gtest_main.

function(kelt_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON)
endfunction()

function(kelt_add_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "PREFIX" "SOURCES;LIBS;DEFINITIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelt_add_test(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${target} ${arg_SOURCES})
  set(libs ${arg_LIBS})
  if(NOT "kelt_test_main" IN_LIST libs AND NOT "GTest::gtest_main" IN_LIST libs)
    list(APPEND libs GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${libs})
  if(arg_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  if(arg_QT)
    kelt_qt_target(${target})
  endif()
  if(arg_PREFIX)
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_MODE PRE_TEST)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
