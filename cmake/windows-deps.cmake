# The libraries of the Windows build, as the same targets and variables that the Linux build
# gets from the system: static archives and header folders from the cache that
# scripts/windows/build-deps.sh fills (EW_WIN_DEPS, set by cmake/mingw-w64.cmake).
if(NOT EW_WIN_DEPS OR NOT EXISTS ${EW_WIN_DEPS}/stamp)
  message(FATAL_ERROR "No Windows libraries in '${EW_WIN_DEPS}': run scripts/windows/build-deps.sh")
endif()

# The Linux build's optimisation level (-O3 makes GCC 12 see false -Wrestrict overlaps in
# std::u32string), and no debug information in the shipped program.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# One self-contained .exe that needs only the system's DLLs.
add_link_options(-static $<$<CONFIG:Release>:-s>)
# windows.h without min/max macros and without the old winsock, which clashes with winsock2.h.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
find_library(BROTLIDEC_LIBRARY NAMES brotlidec REQUIRED)
find_library(BROTLICOMMON_LIBRARY NAMES brotlicommon REQUIRED)

# nlohmann/json and fmt header-only, from a folder that holds only their headers.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${EW_WIN_DEPS}/hdr)
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${EW_WIN_DEPS}/hdr)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
# cpp-httplib for the test servers, from the same folder.
set(HTTPLIB_INCLUDE_DIR ${EW_WIN_DEPS}/hdr)
