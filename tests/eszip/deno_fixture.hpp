#pragma once

// Runs a Deno generator script once per change of its inputs and hands back its JSON output,
// kept in the build directory under a name that carries the inputs' digest.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "eszip/sha256.hpp"

namespace ew::eszip::fixture {

inline std::filesystem::path sourceDir() {
    const char* dir = std::getenv("EW_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(".");
}

inline std::optional<std::filesystem::path> findDeno() {
#ifdef _WIN32
    constexpr char kSeparator = ';';
    const char* kName = "deno.exe";
#else
    constexpr char kSeparator = ':';
    const char* kName = "deno";
#endif
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, kSeparator);) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / kName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The generator's output for `script` run with `args` (paths relative to the source tree),
// regenerated only when one of `inputs` changed. An empty result with `error` set on failure.
inline std::string generated(const std::filesystem::path& deno, const std::string& script,
                             const std::vector<std::string>& inputs,
                             const std::vector<std::string>& extraArgs, std::string& error) {
    std::string all;
    for (const auto& in : inputs) all += readFile(sourceDir() / in) + '\0';
    auto digest = sha256(all);
    std::string hex;
    for (int i = 0; i < 8; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    auto stem = std::filesystem::path(script).stem().string();
    auto out = std::filesystem::absolute(stem + "-" + hex + ".json");
    if (!std::filesystem::exists(out)) {
        auto log = std::filesystem::absolute(stem + ".log");
        std::string cmd = '"' + deno.string() +
                          "\" run --allow-read --allow-write --allow-env --allow-run \"" +
                          (sourceDir() / script).string() + "\" \"" + out.string() + "\"";
        for (const auto& a : extraArgs) cmd += " \"" + (sourceDir() / a).string() + "\"";
        cmd += " >\"" + log.string() + "\" 2>&1";
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(out)) {
            error = "generator failed:\n" + readFile(log);
            return {};
        }
    }
    return readFile(out);
}

inline std::string decodeBase64(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        int v = value(c);
        if (v < 0) continue;
        bits = (bits << 6) | unsigned(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xff));
        }
    }
    return out;
}

}  // namespace ew::eszip::fixture
