#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ew::cli {

// The text between double quotes, with backslash escapes for the quote, the backslash,
// control and other invisible characters and for bytes that are not valid UTF-8.
std::string quote(std::string_view s);

// One byte of a flag group between single quotes, read as the character of that code point.
std::string quoteChar(unsigned char c);

// The words in square brackets, separated by blanks, each between backquotes when that can
// be read back unchanged, otherwise as quote() writes it.
std::string backquoteList(std::span<const std::string> words);

}  // namespace ew::cli
