# Cross build for 32-bit ARM Linux (armhf) with Debian's cross compiler; the
# results run on this host under qemu user-mode emulation over the cross
# sysroot. Used by scripts/test-arm.sh:
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ASFKIT_ARM_TRIPLE arm-linux-gnueabihf)
set(ASFKIT_ARM_SYSROOT /usr/${ASFKIT_ARM_TRIPLE})

# The cross gcc unless a compiler is given: clang (-DCMAKE_CXX_COMPILER=
# clang++) builds for the same target over the same sysroot, as the NDK's
# clang does for Android; gcc ignores the target setting.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${ASFKIT_ARM_TRIPLE}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${ASFKIT_ARM_TRIPLE}-g++)
endif()
set(CMAKE_C_COMPILER_TARGET ${ASFKIT_ARM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ASFKIT_ARM_TRIPLE})

# Libraries and headers come from the cross sysroot only; build tools from
# the host.
set(CMAKE_FIND_ROOT_PATH ${ASFKIT_ARM_SYSROOT})
# The project's armhf root (scripts/armhf-root.sh), when given, adds the
# target's libavformat/libavcodec (the Java suite's decoding helper, the ARM
# bench's peer); the libraries they need are found there at link time.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ASFKIT_ARMHF_ROOT)
if(ASFKIT_ARMHF_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ASFKIT_ARMHF_ROOT})
  foreach(_kind EXE SHARED MODULE)
    set(CMAKE_${_kind}_LINKER_FLAGS_INIT
      "-Wl,-rpath-link,${ASFKIT_ARMHF_ROOT}/usr/lib/${ASFKIT_ARM_TRIPLE}:${ASFKIT_ARMHF_ROOT}/lib/${ASFKIT_ARM_TRIPLE}")
  endforeach()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs through this.
find_program(ASFKIT_QEMU_ARM qemu-arm)
if(ASFKIT_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ASFKIT_QEMU_ARM} -L ${ASFKIT_ARM_SYSROOT})
endif()
