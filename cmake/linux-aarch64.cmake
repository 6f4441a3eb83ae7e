# The static aarch64 Linux program (make linux), cross-built with Debian's aarch64 compiler
# against the :arm64 development packages, which sit beside the amd64 ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries from /usr/lib/aarch64-linux-gnu, never the amd64 ones, also where a find module
# asks pkg-config (FindOpenSSL does).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(EW_LINUX_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)

# Built programs (the manual page writer, the completion scripts, the tests) run under qemu.
find_program(EW_QEMU qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(EW_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EW_QEMU})
endif()
