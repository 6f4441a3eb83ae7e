#pragma once
// What every fuzz target shares. A target is one function, LLVMFuzzerTestOneInput, that
// libFuzzer drives with generated inputs (the clang build) or replay_main.cpp feeds with the
// checked-in corpus (every build, as a test). A broken property aborts the process with a
// line that names it: libFuzzer keeps the input that did it, and the replay fails the test.
// Not assert(): Release builds define NDEBUG, and the replay runs in them.

#include <stdlib.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace ew::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// A temporary folder for the process's whole run, removed when it ends.
class Folder {
  public:
    explicit Folder(std::string_view prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
        path_ = pattern;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The same with the detail made only when the property is broken. A detail names the input,
// and building it for every check of every run would cost more than the checks (in a loop over
// the input, more than all the rest).
template <std::invocable Detail>
void require(bool holds, std::string_view what, Detail&& detail) {
    if (!holds) fail(what, std::string(detail()));
}

// `text` with control bytes, quotes, backslashes and bytes above ASCII escaped, for a
// failure line that shows what differed.
inline std::string printable(std::string_view text, std::size_t limit = 400) {
    std::string out = "\"";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    if (text.size() > limit) out += "...";
    out.push_back('"');
    return out;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ew::fuzz
