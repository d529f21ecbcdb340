# Test helpers shared by every subsystem.
#
#   kes_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#     A GoogleTest program; each test case becomes a CTest test carrying the labels.
#     Labels in use: unit (runs under ASan/UBSan), threaded (runs under TSan too),
#     system (needs root and network namespaces), kernel (virtual machine).
#
#   kes_add_fuzzer(NAME SOURCES src... [LIBS lib...])
#     A libFuzzer target, built only with KES_FUZZ=ON (clang); seeds in
#     tests/fuzz/seeds/NAME/.
include(CTest)
find_package(GTest REQUIRED)
include(GoogleTest)

function(kes_add_gtest name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # gtest_discover_tests flattens a list value, so each label goes as a pair of
  # its own.
  set(label_props "")
  foreach(label ${T_LABELS})
    list(APPEND label_props LABELS ${label})
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${label_props}
    TEST_PREFIX "${name}.")
endfunction()

function(kes_add_fuzzer name)
  if(NOT KES_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # scripts/test runs every program in this folder for a bounded time.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
