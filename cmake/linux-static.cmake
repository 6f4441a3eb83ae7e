# What both static Linux programs share (cmake/linux-x86_64.cmake and cmake/linux-aarch64.cmake
# include it): libraries only as static archives, libcurl linked in from the cache that
# scripts/linux/build-deps.sh fills (EW_LINUX_DEPS/<architecture>), and a CA bundle looked for
# at run time, since the linked libcurl knows none.
set(EW_STATIC_LINUX ON)
set(EW_CURL_LINKED ON)
set(EW_CA_SEARCH ON)

if(NOT EW_LINUX_DEPS)
  if(DEFINED ENV{EW_LINUX_DEPS})
    set(EW_LINUX_DEPS $ENV{EW_LINUX_DEPS})
  else()
    set(EW_LINUX_DEPS /opt/edgewarden/linux-deps)
  endif()
endif()
set(EW_LINUX_DEPS_ARCH ${EW_LINUX_DEPS}/${EW_LINUX_ARCH})
# try_compile projects read this file again and need the same values.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EW_LINUX_DEPS)

# The cache first, so its libcurl and GoogleTest win over any the system has.
list(PREPEND CMAKE_PREFIX_PATH ${EW_LINUX_DEPS_ARCH})
# Static archives only: a lookup that settles for a shared object would make a program that
# needs the build machine's libraries (set after project(), see the file).
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/linux-static-finds.cmake)
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
