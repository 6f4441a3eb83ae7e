#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ew::eszip {

struct ExtractedFile {
    std::string name;
    std::string content;
};

// The specifier whose source holds the bundle's format version as decimal text.
inline constexpr std::string_view kVersionMarker = "---VANTOREL-ESZIP-VERSION-ESZIP---";

// Unpacks a bundle into its source files without any runtime: reads it whole, reads the version
// marker (a bundle without one is an error), drops the specifiers that carry no user file
// ("---", "npm:", "static:", "vfs:", "https:", "jsr:"), and names each remaining module after
// the path of its URL, "file://" put in front for version 2 bundles, or after its last path
// piece when it is no URL. A module that cannot be found or named is left out; a module whose
// source was never stored or is not UTF-8 fails the whole extraction.
//
// Errors carry a short reason only ("truncated bundle", "no version marker", ...); the caller
// puts its own context in front.
Result<std::vector<ExtractedFile>> extractFiles(std::string_view bundle);

// Whether the marker text reads, as ECMAScript's parseInt reads it, as a number of 2 or more.
bool isVersionTwoOrLater(std::string_view markerText);

}  // namespace ew::eszip
