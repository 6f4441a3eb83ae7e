#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/io.hpp"
#include "model/model.hpp"

namespace ew::config {

using FileValues = std::map<std::string, std::string, std::less<>>;

// Resolves the API key and URL: environment, then the flag values, then `.env` in io.cwd.
Result<model::Config> load(std::string_view key, std::string_view url, const Io& io);

FileValues loadEnvFile(const std::filesystem::path& path);
std::string getEnvVar(std::string_view name, std::string_view flagValue, const FileValues& file,
                      const Env& env);

}  // namespace ew::config
