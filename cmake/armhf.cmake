# Cross-building for the box's board: 32-bit ARMv7, hard-float EABI, with Debian's
# cross toolchain (g++-arm-linux-gnueabihf) and the board's libraries installed as
# Debian's armhf packages beside the PC's own (multiarch, scripts/bootstrap).
#
#   cmake -S . -B build-target -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake
#
# The programs and tests that the build makes run on this PC under qemu-arm
# (qemu-user), which CTest puts in front of every test program.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KES_TARGET_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${KES_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KES_TARGET_TRIPLET}-g++)
# The board's processor: Cortex-A7 class, NEON, hard float. GCC's notes on the
# argument-passing change of GCC 7.1 concern code built by older compilers, of which
# the box runs none.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon-vfpv4 -mfloat-abi=hard -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon-vfpv4 -mfloat-abi=hard -Wno-psabi")

# Debian's cross compiler already looks in the armhf multiarch folders
# (/usr/include/arm-linux-gnueabihf, /usr/lib/arm-linux-gnueabihf); CMake's own
# searches are kept to those and to the architecture-independent headers.
set(CMAKE_LIBRARY_ARCHITECTURE ${KES_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the armhf packages, never for the PC's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KES_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Target programs run under user-mode emulation; the dynamic loader and the armhf
# libraries come from the multiarch folders of this machine's root.
find_program(KES_QEMU_ARM qemu-arm)
if(KES_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KES_QEMU_ARM} -L /)
endif()
