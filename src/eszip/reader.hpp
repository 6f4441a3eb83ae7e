#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ew::eszip {

// An eszip bundle (versions 2 to 2.3) read whole: header, npm section, sources and source maps,
// every digest checked that the format's own parser checks. The bundle keeps views into the
// bytes it was parsed from, which must outlive it.
class Bundle {
  public:
    // Reasons are short and lower-case, e.g. "not an eszip bundle", "truncated bundle",
    // "checksum mismatch in the sources section".
    static Result<Bundle> parse(std::string_view bytes);

    // The header's specifiers in order: a repeated specifier keeps its last entry and moves to
    // that entry's place; redirects are listed, npm package entries are not.
    const std::vector<std::string_view>& specifiers() const { return specifiers_; }

    struct Source {
        enum class Status {
            Found,
            // No module by that name, or a redirect that dangles or loops.
            NotFound,
            // The module's slot was never filled by the sources section (a shared or stray
            // offset); the format's parser waits forever on such a module.
            NeverFilled,
        };
        Status status;
        std::string_view bytes;  // raw, not yet checked for UTF-8
    };
    // A module's source, following redirects.
    Source source(std::string_view specifier) const;

    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;
    ~Bundle();

  private:
    struct Index;
    Bundle();
    std::vector<std::string_view> specifiers_;
    std::unique_ptr<Index> index_;
};

}  // namespace ew::eszip
