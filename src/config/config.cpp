#include "config/config.hpp"

#include <fstream>

#include "base/name_value.hpp"

namespace ew::config {
namespace {

constexpr std::string_view kKeyName = "VANTOREL_API_KEY";
constexpr std::string_view kUrlName = "VANTOREL_API_URL";

// fixed text: both errors, in Chinese, as users and their scripts know them
constexpr std::string_view kKeyError =
    "必须设置 API Key\n"
    "可以通过以下方式设置:\n"
    "1. 环境变量: export VANTOREL_API_KEY=xxx\n"
    "2. .env 文件: VANTOREL_API_KEY=xxx\n"
    "3. 命令行参数: -key xxx";

constexpr std::string_view kUrlError =
    "必须设置 API URL\n"
    "可以通过以下方式设置:\n"
    "1. 环境变量: export VANTOREL_API_URL=xxx\n"
    "2. .env 文件: VANTOREL_API_URL=xxx\n"
    "3. 命令行参数: -u xxx";

}  // namespace

FileValues loadEnvFile(const std::filesystem::path& path) {
    FileValues values;
    std::ifstream in(path, std::ios::binary);
    if (!in) return values;
    // istream::read turns a failing read (a directory, an I/O error) into badbit; iterating the
    // buffer directly would throw instead.
    std::string content;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        content.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return values;

    // A lenient reading fails only when the line taker does, and this one never does.
    (void)readNameValueLines(content, LineRule::Lenient, [&](const NameValue& line) -> Status {
        values.insert_or_assign(std::string(line.name), std::string(line.value));
        return Ok{};
    });
    return values;
}

std::string getEnvVar(std::string_view name, std::string_view flagValue, const FileValues& file,
                      const Env& env) {
    if (auto v = env.get(name); v && !v->empty()) return *v;
    if (!flagValue.empty()) return std::string(flagValue);
    if (auto it = file.find(name); it != file.end()) return it->second;
    return {};
}

Result<model::Config> load(std::string_view key, std::string_view url, const Io& io) {
    FileValues file = loadEnvFile(io.resolve(".env"));
    model::Config cfg{getEnvVar(kKeyName, key, file, io.env),
                      getEnvVar(kUrlName, url, file, io.env)};
    if (cfg.apiKey.empty()) return Error(std::string(kKeyError));
    if (cfg.apiUrl.empty()) return Error(std::string(kUrlError));
    return cfg;
}

}  // namespace ew::config
