#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/settings.hpp"
#include "model/model.hpp"

namespace ew::client {

// Unpacks bundles into their files, in the order their modules are listed, each named after
// the decoded path of the module's URL (eszip::fileName). The reader is the one the settings
// choose; it needs the environment (PATH, the temporary directory, what the runtime needs of
// it) and the directory relative PATH entries are seen from (empty: the process's own). Fails,
// before anything is copied, when the files would pass the settings' unpacked bytes or files,
// and when two of them would be written to one path. Copies share one lookup of the runtime;
// safe to use from several threads at once.
class BundleReader {
  public:
    BundleReader(const Settings& settings, const Env& env, std::filesystem::path cwd = {});

    Result<std::vector<model::FileItem>> unpack(std::string_view bundle) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// One bundle, with a reader of its own.
Result<std::vector<model::FileItem>> unpackBundle(std::string_view bundle, const Settings& settings,
                                                  const Env& env,
                                                  const std::filesystem::path& cwd = {});

}  // namespace ew::client
