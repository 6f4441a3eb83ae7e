#include "eszip/reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/utf8.hpp"
#include "eszip/npm.hpp"
#include "eszip/sha256.hpp"

namespace ew::eszip {
namespace {

constexpr std::string_view kMagics[] = {"ESZIP_V2", "ESZIP2.1", "ESZIP2.2", "ESZIP2.3"};
enum Version { V2_0, V2_1, V2_2, V2_3 };

// The digest rule in force. An unknown kind (xxHash3 among them, which the reference parser is
// built without) still takes `size` bytes per digest but is never verified.
struct Checksum {
    enum class Kind { None, Sha256, Unknown } kind = Kind::None;
    std::size_t size = 0;

    bool verify(std::string_view content, std::string_view digest) const {
        switch (kind) {
            case Kind::None:
                return digest.empty();
            case Kind::Sha256: {
                if (digest.size() != 32) return false;
                auto d = sha256(content);
                return std::memcmp(d.data(), digest.data(), 32) == 0;
            }
            case Kind::Unknown:
                return true;
        }
        return false;
    }
};

// Reads the bundle, or one section's content, front to back; every length is checked against
// what is left before it is used, so a corrupt length never makes us reserve memory. Running
// past the end gives nothing, which the caller reports as an error of what it was reading.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return pos_ >= bytes_.size(); }

    std::optional<std::string_view> take(std::uint64_t n) {
        if (n > bytes_.size() - pos_) return std::nullopt;
        auto out = bytes_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    std::optional<std::uint32_t> u32() {
        auto b = take(4);
        if (!b) return std::nullopt;
        auto u = [&](int i) { return std::uint32_t(static_cast<unsigned char>((*b)[i])); };
        return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
    }
    std::optional<std::string_view> str() {
        auto n = u32();
        if (!n) return std::nullopt;
        auto s = take(*n);
        if (!s || !utf8::isValid(*s)) return std::nullopt;
        return s;
    }
    std::optional<std::uint8_t> u8() {
        auto b = take(1);
        if (!b) return std::nullopt;
        return static_cast<std::uint8_t>((*b)[0]);
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// fixed text
Error truncated() {
    return Error("truncated bundle");
}

// A length-prefixed section with its digest: returns the content.
// fixed text
Result<std::string_view> readSection(Cursor& in, const Checksum& sum, std::string_view name) {
    auto n = in.u32();
    if (!n) return truncated();
    auto content = in.take(*n);
    if (!content) return truncated();
    auto digest = in.take(sum.size);
    if (!digest) return truncated();
    if (!sum.verify(*content, *digest))
        return Error("checksum mismatch in the " + std::string(name));
    return *content;
}

struct Slot {
    std::uint32_t offset = 0, length = 0;
    bool pending = false;
    std::string_view bytes;
};

struct Entry {
    std::string_view specifier;
    bool redirect = false;
    std::string_view target;
    Slot source, sourceMap;
    bool live = true;
};

// Fills the slots of the sources (or source maps) section. Each stored item must start where
// the previous one ended, digests included, at the offset of some module still waiting for it;
// when modules share an offset only the last one listed gets the bytes.
// fixed text: its errors
Status walkSources(Cursor& in, std::vector<Entry>& entries, bool maps, const Checksum& sum) {
    const char* name = maps ? "source maps section" : "sources section";
    auto n = in.u32();
    if (!n) return truncated();
    std::unordered_map<std::uint64_t, std::size_t> waiting;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const Slot& slot = maps ? e.sourceMap : e.source;
        if (e.live && !e.redirect && slot.pending) waiting[slot.offset] = i;
    }
    for (std::uint64_t pos = 0; pos < *n;) {
        auto it = waiting.find(pos);
        if (it == waiting.end()) return Error(std::string("unexpected offset in the ") + name);
        Slot& slot = maps ? entries[it->second].sourceMap : entries[it->second].source;
        waiting.erase(it);
        auto content = in.take(slot.length);
        if (!content) return truncated();
        auto digest = in.take(sum.size);
        if (!digest) return truncated();
        if (!sum.verify(*content, *digest))
            return Error(std::string("checksum mismatch in the ") + name);
        slot.pending = false;
        slot.bytes = *content;
        pos += std::uint64_t(slot.length) + sum.size;
    }
    return Ok{};
}

// fixed text
Status checkNpmSection(std::string_view content,
                       const std::unordered_map<std::string_view, std::uint32_t>& roots) {
    if (content.empty()) return Ok{};  // no snapshot: the package entries go unchecked
    const Error bad("invalid npm section");
    Cursor f(content);
    std::vector<std::string_view> ids;
    std::vector<std::uint32_t> depIndexes;
    while (!f.done()) {
        auto id = f.str();
        auto count = f.u32();
        if (!id || !count) return bad;
        // Repeated dependency names keep the last index, as a map would.
        std::unordered_map<std::string_view, std::uint32_t> deps;
        for (std::uint32_t i = 0; i < *count; ++i) {
            auto dep = f.str();
            auto index = f.u32();
            if (!dep || !index) return bad;
            deps[*dep] = *index;
        }
        ids.push_back(*id);
        for (const auto& [dep, index] : deps) depIndexes.push_back(index);
    }
    for (auto id : ids) {
        if (!npm::isPackageId(id)) return bad;
    }
    for (auto index : depIndexes) {
        if (index >= ids.size()) return bad;
    }
    for (const auto& [req, index] : roots) {
        if (index >= ids.size() || !npm::isPackageReq(req)) return bad;
    }
    return Ok{};
}

}  // namespace

struct Bundle::Index {
    static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

    std::vector<Entry> entries;
    std::unordered_map<std::string_view, std::size_t> bySpecifier;
    // For each entry, the module entry its redirects end at (itself for a module), or kNowhere
    // when they dangle or loop. Filled once, so a lookup never walks a chain again.
    std::vector<std::size_t> resolved;

    void resolveRedirects();
};

// Walks each chain only as far as the first entry already settled: every entry is visited a
// bounded number of times, so the whole pass is linear in the number of entries however the
// chains are arranged.
void Bundle::Index::resolveRedirects() {
    constexpr std::size_t kOpen = kNowhere - 1;  // on the chain being walked
    constexpr std::size_t kUnknown = kNowhere - 2;
    resolved.assign(entries.size(), kUnknown);
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < entries.size(); ++start) {
        if (resolved[start] != kUnknown) continue;
        chain.clear();
        std::size_t at = start;
        std::size_t end = kNowhere;
        for (;;) {
            if (resolved[at] == kOpen) break;  // a loop: every name on it leads nowhere
            if (resolved[at] != kUnknown) {
                end = resolved[at];
                break;
            }
            const Entry& e = entries[at];
            if (!e.redirect) {
                end = at;
                resolved[at] = kOpen;
                chain.push_back(at);
                break;
            }
            resolved[at] = kOpen;
            chain.push_back(at);
            auto next = bySpecifier.find(e.target);
            if (next == bySpecifier.end()) break;
            at = next->second;
        }
        for (std::size_t i : chain) resolved[i] = end;
    }
}

Bundle::Bundle() : index_(std::make_unique<Index>()) {}
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;
Bundle::~Bundle() = default;

// fixed text: every error below
Result<Bundle> Bundle::parse(std::string_view bytes) {
    Cursor in(bytes);
    auto magic = in.take(8);
    int version = -1;
    for (int v = V2_0; magic && v <= V2_3; ++v) {
        if (*magic == kMagics[v]) version = v;
    }
    if (version < 0) return Error("not an eszip bundle");

    Checksum sum;
    if (version <= V2_1) {
        sum = {Checksum::Kind::Sha256, 32};
    } else {
        auto n = in.u32();
        if (!n) return truncated();
        auto options = in.take(*n);
        if (!options) return truncated();
        if (*n % 2 != 0) return Error("invalid options header");
        std::optional<std::size_t> size;
        for (std::size_t i = 0; i < options->size(); i += 2) {
            auto value = static_cast<std::uint8_t>((*options)[i + 1]);
            switch ((*options)[i]) {
                case 0:
                    sum.kind = value == 0   ? Checksum::Kind::None
                               : value == 1 ? Checksum::Kind::Sha256
                                            : Checksum::Kind::Unknown;
                    break;
                case 1:
                    size = value;
                    break;
                default:
                    break;  // later versions' options
            }
        }
        if (!size) {
            if (sum.kind == Checksum::Kind::Unknown) return Error("unknown checksum kind");
            size = sum.kind == Checksum::Kind::Sha256 ? 32 : 0;
        }
        sum.size = *size;
        if (sum.size > 0) {
            auto digest = in.take(sum.size);
            if (!digest) return truncated();
            if (!sum.verify(*options, *digest))
                return Error("checksum mismatch in the options header");
        }
    }

    auto header = readSection(in, sum, "modules header");
    if (!header) return header.error();

    Bundle bundle;
    auto& entries = bundle.index_->entries;
    auto& bySpecifier = bundle.index_->bySpecifier;
    std::unordered_map<std::string_view, std::uint32_t> npmRoots;
    const Error badHeader("invalid modules header");
    Cursor f(*header);
    while (!f.done()) {
        auto specifier = f.str();
        auto kind = f.u8();
        if (!specifier || !kind) return badHeader;
        Entry e;
        e.specifier = *specifier;
        if (*kind == 0) {
            auto srcOff = f.u32(), srcLen = f.u32(), mapOff = f.u32(), mapLen = f.u32();
            auto moduleKind = f.u8();
            if (!srcOff || !srcLen || !mapOff || !mapLen || !moduleKind || *moduleKind > 4) {
                return badHeader;
            }
            e.source = {*srcOff, *srcLen, !(*srcOff == 0 && *srcLen == 0), {}};
            e.sourceMap = {*mapOff, *mapLen, !(*mapOff == 0 && *mapLen == 0), {}};
        } else if (*kind == 1) {
            auto target = f.str();
            if (!target) return badHeader;
            e.redirect = true;
            e.target = *target;
        } else if (*kind == 2 && version >= V2_1) {
            auto index = f.u32();
            if (!index) return badHeader;
            npmRoots[*specifier] = *index;
            continue;
        } else {
            return badHeader;
        }
        auto [it, inserted] = bySpecifier.try_emplace(e.specifier, entries.size());
        if (!inserted) {
            entries[it->second].live = false;
            it->second = entries.size();
        }
        entries.push_back(e);
    }

    if (version >= V2_1) {
        auto npmSection = readSection(in, sum, "npm section");
        if (!npmSection) return npmSection.error();
        if (auto st = checkNpmSection(*npmSection, npmRoots); !st) return st.error();
    }
    if (auto st = walkSources(in, entries, false, sum); !st) return st.error();
    if (auto st = walkSources(in, entries, true, sum); !st) return st.error();
    // Whatever follows the source maps is not ours to judge.

    for (const auto& e : entries) {
        if (e.live) bundle.specifiers_.push_back(e.specifier);
    }
    bundle.index_->resolveRedirects();
    return bundle;
}

Bundle::Source Bundle::source(std::string_view specifier) const {
    auto it = index_->bySpecifier.find(specifier);
    if (it == index_->bySpecifier.end()) return {Source::Status::NotFound, {}};
    const std::size_t end = index_->resolved[it->second];
    if (end == Index::kNowhere) return {Source::Status::NotFound, {}};
    const Entry& e = index_->entries[end];
    if (e.source.pending) return {Source::Status::NeverFilled, {}};
    return {Source::Status::Found, e.source.bytes};
}

}  // namespace ew::eszip
