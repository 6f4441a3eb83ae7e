# Read after every project() of a build with the static Linux toolchain files (the program's,
# and libcurl's and GoogleTest's in scripts/linux/build-deps.sh): the platform's settings come
# after the toolchain file and would have find_library take a shared object first.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
