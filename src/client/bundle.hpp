#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "model/model.hpp"

namespace ew::client {

// Unpacks a bundle into its files, in the order its modules are listed, each named after the
// decoded path of the module's URL (eszip::fileName). The reader is the one
// EDGEWARDEN_ESZIP_READER names; it needs the environment (PATH, the temporary directory, what
// the runtime needs of it) and the directory relative PATH entries are seen from (empty: the
// process's own). Fails, before anything is copied, when the files would pass
// EDGEWARDEN_MAX_UNPACKED_BYTES or EDGEWARDEN_MAX_UNPACKED_FILES, and when two of them would
// be written to one path. Safe to call from several threads at once.
Result<std::vector<model::FileItem>> unpackBundle(std::string_view bundle, const Env& env,
                                                  const std::filesystem::path& cwd = {});

// One unpacked file: its name, and its content where the unpacking left it.
struct FileView {
    std::string name;
    std::string_view content;
};

// A bundle's files without copies: views into the bundle's own bytes when the native reader
// read it, into what the runtime printed otherwise. Holds what the views point into, so it
// may be moved freely.
struct UnpackedBundle {
    std::vector<FileView> files;  // in the order of unpackBundle
    std::shared_ptr<const std::string> bytes;
    std::vector<model::FileItem> printed;
};

// unpackBundle() on a bundle it keeps, the files handed out as views (same checks, same
// errors).
Result<UnpackedBundle> unpackBundleInPlace(std::string bundle, const Env& env,
                                           const std::filesystem::path& cwd = {});

// Whether bundles can be read as EDGEWARDEN_ESZIP_READER and the limits' variables ask, so a
// command can refuse a bad setting before it sends anything.
Status checkReaderChoice(const Env& env, const std::filesystem::path& cwd = {});

}  // namespace ew::client
