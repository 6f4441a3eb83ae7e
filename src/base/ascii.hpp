#pragma once
// The ASCII character classes and hexadecimal digits that protocols and formats are written
// in, independent of the locale: one definition for every reader and writer of such text.

#include <string>

namespace ew::ascii {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hexadecimal digit, or -1 for any other character.
constexpr int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

enum class HexCase { Lower, Upper };

// Appends `b` as two hexadecimal digits.
inline void appendHex(std::string& out, unsigned char b, HexCase letters = HexCase::Lower) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
}

}  // namespace ew::ascii
