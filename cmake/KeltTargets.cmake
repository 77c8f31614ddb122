# The build's one shape of target, for every folder: each folder has one
# CMakeLists.txt that declares its modules, tests, benchmarks or fuzz targets
# with these functions.
#
#   kelt_add_module(<name> [SOURCES <file>...] [PUBLIC <lib>...] [PRIVATE <lib>...]
#                   [DEFINITIONS <def>...] [QT])
#     A static library of the product (an interface library when it has no
#     sources: declarations only). Includes name headers from the source root
#     ("sweep/Sweep.h"); kelt_check_include_layers() holds each module to the
#     folders of what it links. QT runs moc and uic for it.
#
#   kelt_add_test(<target> SOURCES <file>... [LIBS <lib>...] [QT]
#                 [DEFINITIONS <def>...] [DEPENDS <target>...] [PREFIX <text>]
#                 [FIXTURE <name>])
#     A GoogleTest program named after its module (<module>_tests), with its
#     tests discovered when CTest runs, so that a build never runs a test.
#     LIBS without a main of their own get GTest::gtest_main. FIXTURE: every
#     test needs that CTest fixture (the Wine prefix) and runs alone with it.
#
#   kelt_add_fuzz_target(<name> LIBS <lib>...)
#     fuzz/<name>.cpp defining LLVMFuzzerTestOneInput, its seeds in
#     fuzz/corpus/<name>/. With clang in the fuzz build a libFuzzer binary;
#     otherwise built against a driver that runs the corpus. CTest runs the
#     corpus either way.
#
#   kelt_embed_version_info(<target> [DESCRIPTION <text>] [VERSION a.b.c.d]
#                           [PRODUCT_NAME <name>] [FLAGS <n>])
#     Writes the version block of an executable or server module from the
#     project's version and product name into its ".kelt_verinfo" section.
#     FLAGS defaults to Debug (1) in Debug builds and none otherwise.
#
#   kelt_qt_target(<target>)
#     Runs moc and uic for a target that declares Qt objects or carries .ui
#     forms; every other target builds without them.

function(kelt_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON)
endfunction()

function(kelt_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "" "SOURCES;PUBLIC;PRIVATE;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelt_add_module(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    if(arg_PRIVATE OR arg_DEFINITIONS OR arg_QT)
      message(FATAL_ERROR "kelt_add_module(${name}): a module without sources has only PUBLIC links")
    endif()
    add_library(${name} INTERFACE)
    if(arg_PUBLIC)
      target_link_libraries(${name} INTERFACE ${arg_PUBLIC})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  if(arg_PUBLIC)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC})
  endif()
  if(arg_PRIVATE)
    target_link_libraries(${name} PRIVATE ${arg_PRIVATE})
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_QT)
    kelt_qt_target(${name})
  endif()
endfunction()

function(kelt_add_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "PREFIX;FIXTURE" "SOURCES;LIBS;DEFINITIONS;DEPENDS")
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
  set(properties)
  if(arg_FIXTURE)
    set(properties PROPERTIES FIXTURES_REQUIRED ${arg_FIXTURE} RESOURCE_LOCK ${arg_FIXTURE})
  endif()
  if(arg_PREFIX)
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_MODE PRE_TEST ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${properties})
  endif()
endfunction()

function(kelt_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelt_add_fuzz_target(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND KELT_FUZZ_ONLY)
    add_executable(${name} ${name}.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    add_test(NAME fuzz_corpus_${name} COMMAND ${name} -runs=0 ${corpus})
  else()
    add_executable(${name} ${name}.cpp CorpusDriver.cpp)
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    add_test(NAME fuzz_corpus_${name} COMMAND ${name} ${corpus})
  endif()
endfunction()

function(kelt_embed_version_info target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;VERSION;PRODUCT_NAME;FLAGS" "")
  if(NOT ARG_PRODUCT_NAME)
    set(ARG_PRODUCT_NAME "${KELT_PRODUCT_NAME}")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${ARG_PRODUCT_NAME} coil performance sweep controller")
  endif()
  if(NOT DEFINED ARG_FLAGS)
    set(ARG_FLAGS "$<IF:$<CONFIG:Debug>,1,0>")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_verinfo.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND kelt_verinfo_gen --output ${source} --binary ${CMAKE_CURRENT_BINARY_DIR}/${target}_verinfo.bin
            --version ${ARG_VERSION} --flags ${ARG_FLAGS}
            --string "CompanyName=Halvery Engineering Ltd."
            --string "FileDescription=${ARG_DESCRIPTION}"
            --string "FileVersion=${ARG_VERSION}"
            --string "InternalName=${target}"
            --string "LegalCopyright=Copyright (C) Halvery Engineering Ltd."
            --string "OriginalFilename=$<TARGET_FILE_NAME:${target}>"
            --string "ProductName=${ARG_PRODUCT_NAME}"
            --string "ProductVersion=${ARG_VERSION}"
    DEPENDS kelt_verinfo_gen
    COMMENT "Writing the version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
