#pragma once

#include <filesystem>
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

// Whether bundles can be read as EDGEWARDEN_ESZIP_READER and the limits' variables ask, so a
// command can refuse a bad setting before it sends anything.
Status checkReaderChoice(const Env& env, const std::filesystem::path& cwd = {});

}  // namespace ew::client
