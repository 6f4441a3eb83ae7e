#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "model/model.hpp"

namespace ew::client {

// Unpacks a bundle into its files, in the order its modules are listed, each named as derived
// from the module's specifier. The reader is the one EDGEWARDEN_ESZIP_READER names; it needs
// the environment (PATH, the temporary directory) and the working directory the runtime
// inherits (empty: the process's own).
Result<std::vector<model::FileItem>> unpackBundle(std::string_view bundle, const Env& env,
                                                  const std::filesystem::path& cwd = {});

// Whether the bundle reader that EDGEWARDEN_ESZIP_READER names can be used, so a command can
// refuse a bad choice before it sends anything.
Status checkReaderChoice(const Env& env, const std::filesystem::path& cwd = {});

}  // namespace ew::client
