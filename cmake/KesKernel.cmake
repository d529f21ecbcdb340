# Kernel modules and the tests that boot them in a virtual machine.
#
#   KES_KERNEL_RELEASE (cache)  Debian kernel release, e.g. 6.1.0-59-amd64, whose
#       headers the modules are built against and whose vmlinuz the tests boot;
#       when empty, the newest release with both installed
#       (scripts/packages/kernel.txt).
#   KES_ARMHF_KERNEL_ROOT (cache)  where a cross build for the ARM board finds
#       Debian's armmp kernel, its headers and an ARM busybox, unpacked by
#       scripts/bootstrap (boot/, usr/src/, bin/busybox); its modules are built with
#       the cross compiler and its guests run on qemu's ARM "virt" machine.
#   kes_kernel_release, kes_kernel_build, kes_kernel_image  what was found;
#       kes_kernel_release is empty when nothing was.
#
#   kes_add_kernel_module(NAME SOURCES Kbuild file...)
#     Builds NAME.ko out of tree with Kbuild; the target NAME carries the path of
#     the .ko in its property KES_MODULE_FILE.
#
#   kes_add_guest_test(NAME COMMAND cmd arg... [MODULES module...]
#                      [FILES src:/dest...] [DEPENDS target...] [TIMEOUT seconds]
#                      [CPUS count] [LABELS label...])
#     A CTest test that boots a guest (tests/kernel/guest/): MODULES (targets of
#     kes_add_kernel_module, .ko files or module names of the kernel) load at
#     boot, FILES are copied in, COMMAND runs and its status is the result.
set(KES_KERNEL_RELEASE "" CACHE STRING "Debian kernel release for the kernel modules and their VM tests")

set(KES_ARMHF_KERNEL_ROOT /var/cache/hdmi-ip-tx/armhf-kernel CACHE PATH
  "Debian's armmp kernel, headers and ARM busybox, unpacked by scripts/bootstrap")

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(kes_kernel_root ${KES_ARMHF_KERNEL_ROOT})
  set(kes_kernel_flavour armmp)
  set(kes_kernel_make ARCH=arm CROSS_COMPILE=${KES_TARGET_TRIPLET}-)
  set(kes_guest_arch arm)
  set(kes_guest_busybox ${kes_kernel_root}/bin/busybox)
else()
  set(kes_kernel_root "")
  set(kes_kernel_flavour amd64)
  set(kes_kernel_make)
  set(kes_guest_arch x86_64)
  set(kes_guest_busybox /bin/busybox)
endif()

set(kes_kernel_release "${KES_KERNEL_RELEASE}")
if(NOT kes_kernel_release)
  file(GLOB kes_headers LIST_DIRECTORIES true
    ${kes_kernel_root}/usr/src/linux-headers-*-${kes_kernel_flavour})
  list(SORT kes_headers COMPARE NATURAL ORDER DESCENDING)
  foreach(dir ${kes_headers})
    string(REPLACE "${kes_kernel_root}/usr/src/linux-headers-" "" release "${dir}")
    if(EXISTS ${kes_kernel_root}/boot/vmlinuz-${release})
      set(kes_kernel_release "${release}")
      break()
    endif()
  endforeach()
endif()
set(kes_kernel_build ${kes_kernel_root}/usr/src/linux-headers-${kes_kernel_release})
set(kes_kernel_image ${kes_kernel_root}/boot/vmlinuz-${kes_kernel_release})
if(kes_kernel_release AND NOT (EXISTS ${kes_kernel_build}/Makefile AND EXISTS ${kes_kernel_image}))
  message(FATAL_ERROR "kernel ${kes_kernel_release}: no ${kes_kernel_build} or ${kes_kernel_image}")
endif()

set(kes_guest_tools ${CMAKE_CURRENT_LIST_DIR}/../tests/kernel/guest)

function(kes_add_kernel_module name)
  cmake_parse_arguments(K "" "" "SOURCES" ${ARGN})
  # Kbuild writes its objects next to the sources, so it works on copies.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.kbuild)
  set(copies)
  foreach(src ${K_SOURCES})
    get_filename_component(base ${src} NAME)
    add_custom_command(OUTPUT ${dir}/${base}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${src} ${dir}/${base}
      DEPENDS ${src})
    list(APPEND copies ${dir}/${base})
  endforeach()
  add_custom_command(OUTPUT ${dir}/${name}.ko
    COMMAND make -C ${kes_kernel_build} M=${dir} ${kes_kernel_make} modules
    DEPENDS ${copies}
    COMMENT "Building kernel module ${name}.ko for ${kes_kernel_release}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.ko)
  set_target_properties(${name} PROPERTIES KES_MODULE_FILE ${dir}/${name}.ko)
endfunction()

function(kes_add_guest_test name)
  cmake_parse_arguments(G "" "TIMEOUT;CPUS" "COMMAND;MODULES;FILES;DEPENDS;LABELS" ${ARGN})
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 180)
  endif()
  if(NOT G_CPUS)
    set(G_CPUS 1)
  endif()
  set(args)
  set(deps ${G_DEPENDS} ${kes_guest_tools}/mkimage ${kes_guest_tools}/init)
  foreach(m ${G_MODULES})
    if(TARGET ${m})
      get_target_property(file ${m} KES_MODULE_FILE)
      list(APPEND args -m ${file})
      list(APPEND deps ${m} ${file})
    else()
      list(APPEND args -m ${m})
    endif()
  endforeach()
  foreach(f ${G_FILES})
    list(APPEND args -f ${f})
  endforeach()
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpio)
  add_custom_command(OUTPUT ${image}
    COMMAND ${kes_guest_tools}/mkimage -o ${image} -k ${kes_kernel_release}
      -b ${kes_guest_busybox} ${args} -- ${G_COMMAND}
    DEPENDS ${deps}
    COMMENT "Building guest image ${name}.cpio"
    VERBATIM)
  add_custom_target(${name}_image ALL DEPENDS ${image})

  add_test(NAME ${name}
    COMMAND ${kes_guest_tools}/run-guest -a ${kes_guest_arch} -k ${kes_kernel_image} -i ${image}
      -l ${CMAKE_CURRENT_BINARY_DIR}/${name}.console.log -t ${G_TIMEOUT} -c ${G_CPUS})
  math(EXPR ctest_timeout "${G_TIMEOUT} + 30")
  # Virtual machines are long: they start before the short tests.
  set_tests_properties(${name} PROPERTIES LABELS "${G_LABELS}" TIMEOUT ${ctest_timeout} COST 1000)
endfunction()
