// Our own texts and the parts the differential test cannot see: digests, the reasons given,
// lengths that must be rejected before anything is reserved, the version marker's reading.

#include <gtest/gtest.h>

#include <string>

#include "eszip/extract.hpp"
#include "eszip/reader.hpp"
#include "eszip/sha256.hpp"

namespace {

using namespace ew::eszip;

std::string hex(const Sha256Digest& d) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : d) out += {kHex[b >> 4], kHex[b & 15]};
    return out;
}

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
    struct Case {
        std::string in;
        std::string_view want;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.size());
        EXPECT_EQ(hex(sha256(c.in)), c.want);
        EXPECT_EQ(hex(detail::sha256Portable(c.in)), c.want);
    }
}

// A version 2.3 bundle without digests, built field by field.
struct Writer {
    std::string header, sources, maps;
    std::string options = std::string("\0\0\1\0", 4);

    static std::string u32(std::uint32_t v) {
        return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }
    Writer& module(std::string_view specName, std::string_view src) {
        header += u32(specName.size()) + std::string(specName) + '\0';
        header += src.empty() ? u32(0) + u32(0) : u32(sources.size()) + u32(src.size());
        header += u32(0) + u32(0) + '\0';
        sources += src;
        return *this;
    }
    Writer& slot(std::string_view specName, std::uint32_t off, std::uint32_t len) {
        header += u32(specName.size()) + std::string(specName) + '\0' + u32(off) + u32(len) +
                  u32(0) + u32(0) + '\0';
        return *this;
    }
    std::string bytes() const {
        return "ESZIP2.3" + u32(options.size()) + options + u32(header.size()) + header + u32(0) +
               u32(sources.size()) + sources + u32(maps.size()) + maps;
    }
};

const std::string kMarker = std::string(kVersionMarker);

TEST(Bundle, ReasonsOfFailure) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string_view want;
    };
    Writer ok;
    ok.module(kMarker, "2").module("/a.ts", "a");
    const std::string good = ok.bytes();
    Writer oddOptions = ok;
    oddOptions.options = std::string("\0\0\1", 3);
    Writer xxhashNoSize = ok;
    xxhashNoSize.options = std::string("\0\2", 2);
    Writer stray;
    stray.module(kMarker, "2").slot("/a.ts", 7, 1);
    stray.sources += "a";
    const Case cases[] = {
        {"empty", "", "not an eszip bundle"},
        {"version 1 JSON", R"({"version":1,"modules":{}})", "not an eszip bundle"},
        {"later magic", "ESZIP2.4" + good.substr(8), "not an eszip bundle"},
        {"cut in the magic", good.substr(0, 5), "not an eszip bundle"},
        {"cut after the magic", good.substr(0, 10), "truncated bundle"},
        {"cut in the sources", good.substr(0, good.size() - 6), "truncated bundle"},
        {"odd options", oddOptions.bytes(), "invalid options header"},
        {"xxHash3 without a size", xxhashNoSize.bytes(), "unknown checksum kind"},
        {"stray offset", stray.bytes(), "unexpected offset in the sources section"},
        {"module kind 5",
         [&] {
             std::string b = good;
             b[8 + 4 + 4 + 4 + 4 + kMarker.size() + 1 + 16] = 5;
             return b;
         }(),
         "invalid modules header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = Bundle::parse(c.bytes);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
    }
    EXPECT_TRUE(Bundle::parse(good).ok());
}

TEST(Bundle, DigestsOfTheOldestLayoutAreChecked) {
    // ESZIP_V2: header | D(header) | sources (src | D(src)) | maps, all with SHA-256.
    auto d = [](std::string_view s) {
        auto h = sha256(s);
        return std::string(h.begin(), h.end());
    };
    auto u32 = Writer::u32;
    std::string header =
        u32(kMarker.size()) + kMarker + '\0' + u32(0) + u32(1) + u32(0) + u32(0) + '\0';
    std::string bundle =
        "ESZIP_V2" + u32(header.size()) + header + d(header) + u32(33) + "2" + d("2") + u32(0);
    auto files = extractFiles(bundle);
    ASSERT_TRUE(files.ok()) << files.error().text();
    EXPECT_TRUE(files->empty());

    std::string badSource = bundle;
    badSource[badSource.size() - 5] ^= 1;
    EXPECT_EQ(Bundle::parse(badSource).error().text(), "checksum mismatch in the sources section");
    std::string badHeader = bundle;
    badHeader[20] ^= 1;
    EXPECT_EQ(Bundle::parse(badHeader).error().text(), "checksum mismatch in the modules header");
}

TEST(Bundle, HugeLengthsAreRejectedBeforeUse) {
    // Lengths near 4 GiB in every place a length is read; none may be trusted.
    auto u32 = Writer::u32;
    const std::string huge = u32(0xfffffff0);
    const std::string cases[] = {
        "ESZIP2.3" + huge,
        "ESZIP2.3" + u32(4) + std::string("\0\0\1\0", 4) + huge,
        "ESZIP2.3" + u32(4) + std::string("\0\0\1\0", 4) + u32(9) + huge + "abcde",
        [&] {
            Writer w;
            w.module(kMarker, "2").slot("/a.ts", 1, 0xfffffff0);
            w.sources += "a";
            return w.bytes();
        }(),
    };
    for (const auto& bytes : cases) {
        auto got = Bundle::parse(bytes);
        ASSERT_FALSE(got.ok());
        EXPECT_TRUE(got.error().text() == "truncated bundle" ||
                    got.error().text() == "invalid modules header")
            << got.error().text();
    }
}

TEST(Extract, ReasonsOfFailure) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string_view want;
    };
    Writer noMarker;
    noMarker.module("/a.ts", "a");
    Writer neverFilled;
    neverFilled.module(kMarker, "2").slot("/a.ts", 1, 1);
    Writer notUtf8;
    notUtf8.module(kMarker, "2").module("/a.ts", "\xff");
    const Case cases[] = {
        {"no marker", noMarker.bytes(), "no version marker"},
        {"never filled", neverFilled.bytes(), "source of /a.ts is missing from the bundle"},
        {"not UTF-8", notUtf8.bytes(), "source of /a.ts is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = extractFiles(c.bytes);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
    }
}

TEST(Extract, VersionMarkerReadAsParseIntDoes) {
    struct Case {
        std::string_view text;
        bool two;
    };
    const Case cases[] = {
        {"2", true},       {"1", false},      {"10", true},      {" \t\n2", true},
        {"\u00a02", true}, {"\ufeff2", true}, {"\u20282", true}, {"\u180e2", false},
        {"+2", true},      {"-2", false},     {"02", true},      {"1.9", false},
        {"2e0", true},     {"0x2", true},     {"0X1", false},    {"0x", false},
        {"", false},       {"latest", false}, {"3rd", true},     {"0000000000000000000002", true},
        {"\uff12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isVersionTwoOrLater(c.text), c.two);
    }
}

}  // namespace
