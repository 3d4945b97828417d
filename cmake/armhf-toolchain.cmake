# Cross build for the goggles' 32-bit ARM Linux (glibc, hard float) with Debian's
# arm-linux-gnueabihf compiler. Libraries and headers come from the ":armhf"
# packages that dpkg's multiarch puts under /usr/lib/arm-linux-gnueabihf and
# /usr/include/arm-linux-gnueabihf (scripts/setup installs them). Test programs
# run under qemu-arm with that root as the target's library root.
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VQ_ARMHF_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${VQ_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VQ_ARMHF_TRIPLET}-g++)

# The multiarch root: the target's loader is /lib/ld-linux-armhf.so.3 and its
# libraries are in the triplet's folders under it.
set(VQ_ARMHF_SYSROOT / CACHE PATH "root the armhf libraries are installed under")
set(CMAKE_LIBRARY_ARCHITECTURE ${VQ_ARMHF_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${VQ_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VQ_ARMHF_SYSROOT}/usr/lib/${VQ_ARMHF_TRIPLET}/pkgconfig:${VQ_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the test programs through the emulator (never binfmt).
find_program(VQ_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VQ_QEMU_ARM} -L ${VQ_ARMHF_SYSROOT})
