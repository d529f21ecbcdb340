# Test helpers shared by every subsystem.
#
#   kes_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...]
#                 [NATIVE_CASES pattern...] [RESOURCE_LOCK name])
#     A GoogleTest program; each test case becomes a CTest test carrying the labels.
#     Labels in use: unit (runs under ASan/UBSan), threaded (runs under TSan too),
#     system (needs root and network namespaces), kernel (virtual machine),
#     native (below).
#     NATIVE_CASES names the cases (gtest filter patterns, Suite.Case) that need the
#     program to run natively on its kernel, not under user-mode emulation
#     (qemu-arm): a death test that starts the test program again, a case that
#     starts another program of the build or sees a child's start fail, a device
#     request that qemu-user does not pass on to the kernel; or a case that takes
#     minutes under emulation or must keep a live real-time pace. They carry the label native as well; the target
#     stage of scripts/test leaves them out.
#     RESOURCE_LOCK: CTest runs no two tests holding the same lock at once (tests
#     whose real-time players would take each other's processors).
#
#   kes_add_label_targets(label...)
#     A target tests_LABEL for each label, that builds the test programs carrying
#     it and what they start: the sanitizer stages build only what they run.
#
#   kes_add_fuzzer(NAME SOURCES src... [LIBS lib...])
#     A libFuzzer target, built only with KES_FUZZ=ON (clang); seeds in
#     tests/fuzz/seeds/NAME/.
include(CTest)
if(BUILD_TESTING AND NOT kes_simulated_soc)
  message(FATAL_ERROR "The tests run over the simulated SoC: a build with the vendor's "
    "media library (KES_MI_LIBRARY=${KES_MI_LIBRARY}) takes -DBUILD_TESTING=OFF")
endif()
if(BUILD_TESTING OR KES_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(kes_add_gtest name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS;NATIVE_CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # A test's own sources are built for debugging, not for speed: GoogleTest's
  # macros at -O2 doubled the build's time. What they test is built as configured.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  foreach(label IN LISTS T_LABELS)
    set_property(GLOBAL APPEND PROPERTY KES_TESTS_LABELLED_${label} ${name})
  endforeach()
  # The labels pass through three argument parsings on their way into the test
  # files (ours here, gtest_discover_tests, and its discovery script at test time);
  # each undoes one escaping, and an unescaped list would become separate words.
  string(REPLACE ";" "\\\\\\\\\\\\\\;" labels "${T_LABELS}")
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(NOT T_NATIVE_CASES)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" ${lock}
      TEST_PREFIX "${name}.")
    return()
  endif()
  string(JOIN ":" native ${T_NATIVE_CASES})
  string(REPLACE ";" "\\\\\\\\\\\\\\;" native_labels "${T_LABELS};native")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}" ${lock}
    TEST_PREFIX "${name}."
    TEST_FILTER "-${native}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${native_labels}" ${lock}
    TEST_PREFIX "${name}."
    TEST_FILTER "${native}")
endfunction()

function(kes_add_label_targets)
  foreach(label IN LISTS ARGN)
    get_property(programs GLOBAL PROPERTY KES_TESTS_LABELLED_${label})
    add_custom_target(tests_${label})
    if(programs)
      add_dependencies(tests_${label} ${programs})
    endif()
  endforeach()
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
