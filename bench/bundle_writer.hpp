#pragma once
// Bundles made for the benchmarks, in the platform's layout with SHA-256 digests: the version
// marker and the modules' sources, and redirects where a benchmark wants them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eszip/extract.hpp"
#include "eszip/sha256.hpp"

namespace ew::bench {

inline std::string u32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string digest(std::string_view s) {
    auto d = ew::eszip::sha256(s);
    return std::string(d.begin(), d.end());
}

using Modules = std::vector<std::pair<std::string, std::string>>;  // specifier, source

// The modules as given, in that order, after the version marker; `redirects` (from, to) come
// after them in the header.
inline std::string packBundle(
    const Modules& modules,
    const std::vector<std::pair<std::string, std::string>>& redirects = {}) {
    std::string header, sources;
    auto entry = [&](const std::string& specName, const std::string& src) {
        header += u32(specName.size()) + specName + '\0' + u32(sources.size()) + u32(src.size()) +
                  u32(0) + u32(0) + '\0';
        sources += src + digest(src);
    };
    entry(std::string(ew::eszip::kVersionMarker), "2");
    for (const auto& [specName, src] : modules) entry(specName, src);
    for (const auto& [from, to] : redirects) {
        header += u32(from.size()) + from + '\1' + u32(to.size()) + to;
    }
    const std::string options("\0\1\1\40", 4);
    return "ESZIP2.3" + u32(4) + options + digest(options) + u32(header.size()) + header +
           digest(header) + u32(0) + digest("") + u32(sources.size()) + sources + u32(0);
}

}  // namespace ew::bench
