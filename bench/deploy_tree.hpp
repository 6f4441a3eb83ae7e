#pragma once
// The function folder the deploy benchmarks post: `files` files of `total` bytes in all, spread
// over 40 folders, the even ones random bytes and the odd ones text, so no layer could shrink
// them. Returns the files' names below `dir`, index.ts first.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ew::bench {

inline std::vector<std::string> generateDeployTree(const std::filesystem::path& dir, int files,
                                                   long long total) {
    std::mt19937_64 rng(42);
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ;(){}=+-*/\n";
    std::vector<std::string> names;
    std::string content;
    for (int i = 0; i < files; ++i) {
        long long size = total / files + (i < total % files ? 1 : 0);
        std::string name =
            i == 0 ? "index.ts"
                   : "mod" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".ts";
        std::filesystem::create_directories((dir / name).parent_path());
        content.resize(static_cast<size_t>(size));
        if (i % 2 == 0) {
            for (size_t k = 0; k + 8 <= content.size(); k += 8) {
                std::uint64_t v = rng();
                std::memcpy(content.data() + k, &v, 8);
            }
        } else {
            for (auto& c : content) c = alphabet[rng() % alphabet.size()];
        }
        std::ofstream(dir / name, std::ios::binary).write(content.data(), size);
        names.push_back(name);
    }
    return names;
}

}  // namespace ew::bench
