#include "base/io.hpp"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include <windows.h>

#include "base/utf16.hpp"
#else
extern char** environ;  // NOLINT
#endif

namespace ew {
namespace {

// Windows finds a variable whatever the case of its name; elsewhere the name is exact, so the
// map's own lookup is the whole answer and a miss needs no search through every variable.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

bool sameName(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
#else
    return a == b;
#endif
}

}  // namespace

Env Env::fromProcess() {
    Map vars;
#ifdef _WIN32
    wchar_t* block = GetEnvironmentStringsW();
    if (block != nullptr) {
        for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
            const std::string entry = utf16::toUtf8(std::wstring_view(p));
            // Entries such as "=C:=C:\\dir" start with '=': the name is never empty.
            auto eq = entry.find('=', 1);
            if (eq == std::string::npos) continue;
            vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        FreeEnvironmentStringsW(block);
    }
#else
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
#endif
    return Env(std::move(vars));
}

std::optional<std::string> Env::get(std::string_view name) const {
    if (auto it = vars_.find(name); it != vars_.end()) return it->second;
    if (!kNamesIgnoreCase) return std::nullopt;
    for (const auto& [k, v] : vars_) {
        if (sameName(k, name)) return v;
    }
    return std::nullopt;
}

void Env::set(std::string name, std::string value) {
    unset(name);
    vars_.insert_or_assign(std::move(name), std::move(value));
}

void Env::unset(std::string_view name) {
    std::erase_if(vars_, [&](const auto& kv) { return sameName(kv.first, name); });
}

}  // namespace ew
