# Turns a file into a C++ header holding its bytes unchanged as ew::embedded::k<NAME>:
#   cmake -DIN=<file> -DOUT=<header> -DNAME=<Name> -P embed.cmake
if(NOT IN OR NOT OUT OR NOT NAME)
  message(FATAL_ERROR "embed.cmake needs IN, OUT and NAME")
endif()
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "#pragma once\n#include <string_view>\nnamespace ew::embedded {\n"
  "inline constexpr char k${NAME}Bytes[] = {${bytes} 0};\n"
  "inline constexpr std::string_view k${NAME}{k${NAME}Bytes, ${size}};\n}\n")
