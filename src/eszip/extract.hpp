#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ew::eszip {

struct ExtractedFile {
    std::string name;
    std::string content;
};

// One file of a bundle before anything is copied: its name and a view of its text in the
// bundle's bytes.
struct FileView {
    std::string name;
    std::string_view content;
};

// The specifier whose source holds the bundle's format version as decimal text.
inline constexpr std::string_view kVersionMarker = "---VANTOREL-ESZIP-VERSION-ESZIP---";

// The files of a bundle, named, without any runtime and without copying their text: reads the
// bundle whole, reads the version marker (a bundle without one is an error), drops the
// specifiers that carry no user file ("---", "npm:", "static:", "vfs:", "https:", "jsr:"), and
// names each remaining module with fileName(). A module that cannot be found or named is left
// out; a module whose source was never stored or is not UTF-8 fails the whole listing. The
// views point into `bundle`.
//
// Errors carry a short reason only ("truncated bundle", "no version marker", ...); the caller
// puts its own context in front.
Result<std::vector<FileView>> listFiles(std::string_view bundle);

// listFiles() with each text copied out of the bundle.
Result<std::vector<ExtractedFile>> extractFiles(std::string_view bundle);

// The file name a module's specifier gives: the percent-decoded path of its URL ("file://" put
// in front for version 2 bundles when it has no such prefix), so names with blanks, "%", "#",
// "?" or letters beyond ASCII come back as they were written; or its last path piece, as it
// stands, when it is no URL. Nothing when the module has no usable name: a path that is empty
// or ends in "/" (it names no file), one that escapes a separator ("%2F", or "%5C", which is one
// on Windows), or a name that is not UTF-8 or holds a NUL once decoded.
std::optional<std::string> fileName(std::string_view specifier, bool versionTwo);

// Whether the marker text reads, as ECMAScript's parseInt reads it, as a number of 2 or more.
bool isVersionTwoOrLater(std::string_view markerText);

}  // namespace ew::eszip
