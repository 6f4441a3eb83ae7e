# Turns a text file into a C++ header holding its bytes unchanged.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "#pragma once\n#include <string_view>\nnamespace ew::embedded {\n"
  "inline constexpr char kExtractScriptBytes[] = {${bytes} 0};\n"
  "inline constexpr std::string_view kExtractScript{kExtractScriptBytes, ${size}};\n}\n")
