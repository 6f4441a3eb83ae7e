#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/settings.hpp"
#include "model/model.hpp"

namespace ew::client {

// One unpacked file: its name, and its content where the unpacking left it.
struct FileView {
    std::string name;
    std::string_view content;
};

// A bundle's files without copies: views into the bundle's own bytes when the native reader
// read it, into what the runtime printed otherwise. Holds what the views point into, so it
// may be moved freely.
struct UnpackedBundle {
    std::vector<FileView> files;  // in the order of unpack()
    std::shared_ptr<const std::string> bytes;
    std::vector<model::FileItem> printed;
};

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

    // unpack() on a bundle it keeps, the files handed out as views (same checks, same errors).
    Result<UnpackedBundle> unpackInPlace(std::string bundle) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// One bundle, with a reader of its own.
Result<std::vector<model::FileItem>> unpackBundle(std::string_view bundle, const Settings& settings,
                                                  const Env& env,
                                                  const std::filesystem::path& cwd = {});

}  // namespace ew::client
