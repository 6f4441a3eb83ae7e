# The static x86_64 Linux program (make linux), built by the machine's own compiler.
set(EW_LINUX_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
