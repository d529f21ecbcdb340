# Test helpers shared by every subsystem.
#
#   kes_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...]
#                 [NATIVE_CASES pattern...] [PACED_CASES pattern...] [RESOURCE_LOCK name])
#     A GoogleTest program; each test case becomes a CTest test carrying the labels.
#     Labels in use: unit (runs under ASan/UBSan), threaded (runs under TSan too),
#     system (needs root and network namespaces), kernel (virtual machine),
#     native and paced (below).
#     NATIVE_CASES names the cases (gtest filter patterns, Suite.Case) that need the
#     program to run natively on a kernel of its own, not under user-mode emulation
#     (qemu-arm): a death test that starts the test program again, a case that
#     starts another program of the build or sees a child's start fail, a device
#     request that qemu-user does not pass on to the kernel. They carry the label
#     native as well: the target stage of scripts/test runs them in the ARM
#     kernel's virtual machine (tests/target/native_vm), not under qemu-arm.
#     PACED_CASES names the cases that take minutes under emulation or must keep a
#     live real-time pace; they carry the labels native and paced, and only the
#     PC's stages run them.
#     A program whose cases cannot be listed (it does not start, or its list is
#     lost) is a failing test, NAME.cases_listed, not a silently shorter run.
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
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS;NATIVE_CASES;PACED_CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # A test's own sources are built for debugging, not for speed: GoogleTest's
  # macros at -O2 doubled the build's time. What they test is built as configured.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  foreach(label IN LISTS T_LABELS)
    set_property(GLOBAL APPEND PROPERTY KES_TESTS_LABELLED_${label} ${name})
  endforeach()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # One discovery per group of cases: the plain ones, the native ones, the paced
  # ones, each with its labels and a filter.
  set(groups plain)
  set(plain_labels ${T_LABELS})
  set(plain_filter)
  set(excluded)
  foreach(kind native paced)
    string(TOUPPER ${kind} upper)
    if(T_${upper}_CASES)
      list(APPEND groups ${kind})
      string(JOIN ":" ${kind}_filter ${T_${upper}_CASES})
      list(APPEND excluded ${T_${upper}_CASES})
    endif()
  endforeach()
  set(native_labels ${T_LABELS} native)
  set(paced_labels ${T_LABELS} native paced)
  if(excluded)
    string(JOIN ":" plain_filter ${excluded})
    set(plain_filter TEST_FILTER "-${plain_filter}")
  endif()
  set(native_filter TEST_FILTER "${native_filter}")
  set(paced_filter TEST_FILTER "${paced_filter}")
  foreach(group ${groups})
    # The labels pass through three argument parsings on their way into the test
    # files (ours here, gtest_discover_tests, and its discovery script at test
    # time); each undoes one escaping, and an unescaped list would become separate
    # words.
    string(REPLACE ";" "\\\\\\\\\\\\\\;" labels "${${group}_labels}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" ${lock}
      TEST_PREFIX "${name}."
      ${${group}_filter})
  endforeach()
  list(LENGTH groups discoveries)
  kes_check_listed(${name} ${discoveries})
endfunction()

# After the discovery of a test program's cases, at test time: each discovery's
# list file must be whole (its last line sets the list of names, which is written
# last) and the program must have cases. A list that is missing or cut short (the
# program did not start, or the disk was full while it was written) becomes a
# failing test NAME.cases_listed, and the list files are removed so that the next
# run lists the program again; a shorter run never passes in silence.
function(kes_check_listed name discoveries)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_listed.cmake)
  file(WRITE ${script} "set(kes_files)
foreach(i RANGE 1 ${discoveries})
  list(APPEND kes_files \"${CMAKE_CURRENT_BINARY_DIR}/${name}[\${i}]_tests.cmake\")
endforeach()
set(kes_unlisted)
set(kes_cases 0)
foreach(file IN LISTS kes_files)
  set(lines)
  if(EXISTS \"\${file}\")
    file(STRINGS \"\${file}\" lines)
  endif()
  set(last)
  if(lines)
    list(GET lines -1 last)
  endif()
  if(NOT last MATCHES \"^set\\\\(\")
    list(APPEND kes_unlisted \"\${file}\")
  endif()
  list(FILTER lines INCLUDE REGEX \"^add_test\\\\(\")
  list(LENGTH lines count)
  math(EXPR kes_cases \"\${kes_cases} + \${count}\")
endforeach()
if(kes_cases EQUAL 0 AND NOT kes_unlisted)
  set(kes_unlisted \"any case\")
endif()
if(kes_unlisted)
  file(REMOVE \${kes_files})
  add_test(${name}.cases_listed \"${CMAKE_COMMAND}\" -E echo
    \"${name}: no whole list of its cases (\${kes_unlisted}): the program did not start or its list was lost\")
  set_tests_properties(${name}.cases_listed PROPERTIES WILL_FAIL TRUE LABELS \"${T_LABELS}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
