# The libraries of the static Linux programs, as the same targets and variables that the
# dynamic build gets from the system: Debian's static archives, and libcurl and GoogleTest from
# the cache that scripts/linux/build-deps.sh fills (EW_LINUX_DEPS/<architecture>, set by
# cmake/linux-static.cmake).
if(NOT EXISTS ${EW_LINUX_DEPS_ARCH}/stamp)
  message(FATAL_ERROR
    "No static ${EW_LINUX_ARCH} libraries in '${EW_LINUX_DEPS_ARCH}': run scripts/linux/build-deps.sh")
endif()

# One program that needs no library of the system it runs on; no symbols in the shipped one.
add_link_options(-static $<$<CONFIG:Release>:-s>)

find_package(CURL CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(Threads REQUIRED)
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
find_library(BROTLIDEC_LIBRARY NAMES brotlidec REQUIRED)
find_library(BROTLICOMMON_LIBRARY NAMES brotlicommon REQUIRED)
# libcurl's own list names brotlicommon before brotlidec, which needs it: once more after it.
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${BROTLICOMMON_LIBRARY})

# nlohmann/json and fmt header-only, from a folder that holds only their headers.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${EW_LINUX_DEPS_ARCH}/hdr)
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${EW_LINUX_DEPS_ARCH}/hdr)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
# cpp-httplib header-only for the test servers, from the same folder.
set(HTTPLIB_INCLUDE_DIR ${EW_LINUX_DEPS_ARCH}/hdr)
