/*
 * These tests cover the JSON layer from both sides. On output they check string quoting, the
 * number format, and writing a parsed value either normalized (doubles, sorted keys) or as read
 * (document order and original number text). On input they check what counts as one valid
 * document, the error texts, how invalid Unicode becomes U+FFFD, and the depth limit. Field tables
 * that bind JSON keys to struct members drive decoding into records, with case-insensitive keys,
 * integer range checks and errors naming the field and type, and they drive encoding back in table
 * order.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ew::json::Field;
using ew::json::Record;

// Its members are the decode target; big_num shows that the JSON key need not match the member's
// name.
struct Item {
    std::string name;
    bool Flag = false;
    std::int32_t Count = 0;
    std::int64_t Big = 0;
    std::string Note;
};
// The table's order is the order encodeObject writes the fields in.
constexpr Field<Item> kItemFields[] = {
    {"name", &Item::name},   {"flag", &Item::Flag}, {"count", &Item::Count},
    {"big_num", &Item::Big}, {"note", &Item::Note},
};
// The record's name "Item" is what the decode errors quote.
constexpr Record<Item> kItem{"Item", kItemFields};

// Two keys that differ only in case: an exact match must win over a case-insensitive one.
struct Pair {
    std::string Lower;
    std::string Upper;
};
// Both keys fold to the same text, so only an exact match can tell them apart.
constexpr Field<Pair> kPairFields[] = {{"key", &Pair::Lower}, {"KEY", &Pair::Upper}};
constexpr Record<Pair> kPair{"Pair", kPairFields};

// Joins the fields with pipes so a whole record compares as one string; a default Item shows as
// "|false|0|0|".
std::string show(const Item& i) {
    return i.name + "|" + (i.Flag ? "true" : "false") + "|" + std::to_string(i.Count) + "|" +
           std::to_string(i.Big) + "|" + i.Note;
}

TEST(Quote, Escapes) {
    struct Case {
        std::string_view name, in, want;
    };
    const Case cases[] = {
        {"plain", "abc", R"("abc")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"other controls in lower-case hex", std::string_view("\x00\x01\x1f\x0b", 4),
         R"("\u0000\u0001\u001f\u000b")"},
        {"delete is written as is", "\x7f", "\"\x7f\""},
        {"html characters", "<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
        {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"other multibyte characters as they are", "é€😀\u2027\u202a", "\"é€😀\u2027\u202a\""},
        {"each invalid byte is one replacement",
         "a\xff\xfe"
         "b",
         R"("a\ufffd\ufffdb")"},
        {"encoded surrogate is three bad bytes", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
        {"truncated sequence at the end", "x\xe2\x82", R"("x\ufffd\ufffd")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ew::json::quoted(c.in), c.want);
    }
}

// Numbers get the shortest digits that read back as the same double. From 1e-6 up to below 1e21
// they are written plainly, and outside that range with an exponent. So 1e20 prints all 21 digits
// while 1e21 prints 1e+21, and 1e-7 switches to 1e-7. Negative zero prints as 0 and NaN as null.
TEST(WriteNumber, AsNumberToString) {
    struct Case {
        double in;
        std::string_view want;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {1e20, "100000000000000000000"},
        {123456789012345678901.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {-1e21, "-1e+21"},
        {1e-6, "0.000001"},
        {1.234e-6, "0.000001234"},
        {1e-7, "1e-7"},
        {1.234e-7, "1.234e-7"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        std::string out;
        ew::json::writeNumber(out, c.in);
        EXPECT_EQ(out, c.want);
    }
}

// Here every number has passed through a double, so 9007199254740993 prints as ...992. Keys are
// sorted by byte value, putting B before _ before a before é, and a repeated key keeps its last
// value. The indent string opens a new line per member, except in empty containers.
TEST(Write, ValuesBackAsDoublesWithSortedKeys) {
    struct Case {
        std::string_view name, in, compact, indented;
    };
    const Case cases[] = {
        {"integer-valued float", "1.0", "1", "1"},
        {"exponent", "1E2", "100", "100"},
        {"negative zero integer", "-0", "0", "0"},
        {"beyond 2^53", "9007199254740993", "9007199254740992", "9007199254740992"},
        {"beyond int64", "18446744073709551615", "18446744073709552000", "18446744073709552000"},
        {"beyond uint64", "123456789012345678901234567890", "1.2345678901234568e+29",
         "1.2345678901234568e+29"},
        {"string re-escaped", R"("<b>\/\u00e9")", R"("\u003cb\u003e/é")", R"("\u003cb\u003e/é")"},
        {"empty containers", R"({"a":{},"b":[]})", R"({"a":{},"b":[]})",
         "{\n  \"a\": {},\n  \"b\": []\n}"},
        {"keys by byte value", R"({"é":1,"b":2,"B":3,"_":4,"a":5})",
         R"({"B":3,"_":4,"a":5,"b":2,"é":1})",
         "{\n  \"B\": 3,\n  \"_\": 4,\n  \"a\": 5,\n  \"b\": 2,\n  \"é\": 1\n}"},
        {"repeated key keeps the last value", R"({"a":1,"b":0,"a":2})", R"({"a":2,"b":0})",
         "{\n  \"a\": 2,\n  \"b\": 0\n}"},
        {"nesting", R"([1,[true,null],{"k":[{}]}])", R"([1,[true,null],{"k":[{}]}])",
         "[\n  1,\n  [\n    true,\n    null\n  ],\n  {\n    \"k\": [\n      {}\n    ]\n  }\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = ew::json::parse(c.in);
        ASSERT_TRUE(v) << v.error().text();
        EXPECT_EQ(ew::json::write(*v), c.compact);
        EXPECT_EQ(ew::json::write(*v, "  "), c.indented);
    }
}

// A record passed on to a script keeps its fields in order and its numbers as sent.
TEST(Write, AsReadKeepsOrderAndNumbers) {
    struct Case {
        std::string_view name, in, want;
    };
    const Case cases[] = {
        {"document order", R"({"b":1,"a":{"d":2,"c":3}})", R"({"b":1,"a":{"d":2,"c":3}})"},
        {"repeated key kept", R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {"integers exact", "[9007199254740993,18446744073709551615,-5]",
         "[9007199254740993,18446744073709551615,-5]"},
        {"floats as written", "[1.0,1E2,-0.5e-3]", "[1.0,1E2,-0.5e-3]"},
        {"blanks dropped, strings re-escaped", " { \"k\" : [ true , null , \"<\" ] } ",
         R"({"k":[true,null,"\u003c"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = ew::json::parse(c.in);
        ASSERT_TRUE(v) << v.error().text();
        EXPECT_EQ(ew::json::writeAsRead(*v), c.want);
    }
}

// A document is exactly one value, with space, tab, CR and LF as the only white space around it. A
// byte-order mark, leading zeros, trailing commas and raw controls in strings fail. A number
// beyond double range fails, while one that underflows reads as zero.
TEST(Parse, DocumentRules) {
    struct Case {
        std::string_view name, in;
        bool ok;
    };
    const Case cases[] = {
        {"white space around", " \t\r\n[1] \n", true},
        {"scalar document", "\"x\"", true},
        {"empty", "", false},
        {"only white space", "  \n", false},
        {"truncated", R"([{"a":1)", false},
        {"second value", "1 2", false},
        {"garbage after value", "{} x", false},
        {"closing bracket too many", "[1]]", false},
        {"plain text", "not found", false},
        {"html", "<html></html>", false},
        {"leading zero", "01", false},
        {"trailing comma", "[1,]", false},
        {"single quotes", "['a']", false},
        {"raw control character in string", "\"a\nb\"", false},
        {"byte-order mark", "\xef\xbb\xbf[]", false},
        {"non-breaking space is not white space", "\xc2\xa0[]", false},
        {"number beyond double range", "[1e400]", false},
        {"tiny number underflows to zero", "[1e-400]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = ew::json::parse(c.in);
        EXPECT_EQ(v.ok(), c.ok) << (v ? "" : v.error().text());
    }
}

// The first cases have fixed texts. The rest need only a non-empty message that does not contain
// "json.exception".
TEST(Parse, ErrorTextsAreOurOwn) {
    struct Case {
        std::string_view in, want;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {"[1,", "unexpected end of JSON input"},
        {"<html>", "syntax error at line 1, column 1: invalid literal; last read: '<'"},
        {"\xef\xbb\xbf{}", "syntax error at line 1, column 1: unexpected byte-order mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto v = ew::json::parse(c.in);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().text(), c.want);
    }
    for (std::string_view in : {"1 2", "[1e400]", "{\"a\" 1}", "\"\\u12\""}) {
        SCOPED_TRACE(in);
        auto v = ew::json::parse(in);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().text().find("json.exception"), std::string::npos) << v.error().text();
        EXPECT_FALSE(v.error().text().empty());
    }
}

// Invalid UTF-8 bytes and unpaired surrogate escapes each read as U+FFFD. A high surrogate
// followed by another high is replaced alone, and the second then pairs with the low that follows
// it.
TEST(Parse, InvalidUnicodeReadsAsReplacement) {
    struct Case {
        std::string_view name, in, want;
    };
    const Case cases[] = {
        {"bad byte",
         "\"a\xff"
         "b\"",
         "a\xEF\xBF\xBD"
         "b"},
        {"encoded surrogate", "\"\xed\xa0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated sequence", "\"\xe2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone high surrogate escape", R"("\ud800")", "\xEF\xBF\xBD"},
        {"lone low surrogate escape", R"("x\udc00y")", "x\xEF\xBF\xBDy"},
        {"high surrogate before another escape", R"("\ud800\u0041")",
         "\xEF\xBF\xBD"
         "A"},
        {"two highs then a low", R"("\ud800\ud83d\ude00")", "\xEF\xBF\xBD😀"},
        {"valid pair", R"("\ud83d\ude00")", "😀"},
        {"escaped backslash before u is no escape", R"("\\ud800")", "\\ud800"},
        {"valid text unchanged", "\"é\\n\"", "é\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = ew::json::parse(c.in);
        ASSERT_TRUE(v) << v.error().text();
        EXPECT_EQ(v->text, c.want);
    }
}

// 10000 levels of nesting parse and 10001 fail with their own message.
TEST(Parse, NestingLimit) {
    std::string ok = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_TRUE(ew::json::parse(ok));
    std::string deep = std::string(10001, '[') + std::string(10001, ']');
    auto v = ew::json::parse(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "nesting deeper than 10000 levels");
}

// Keys match fields regardless of case, and the dotted and dotless i both fold onto i, while ñ and
// é do not fold onto n or e. Unknown members are skipped at any depth, and a missing or null
// member leaves the default. A later member overwrites an earlier one, but a later null changes
// nothing. A null element decodes as an empty record, and a null document decodes as an empty
// list.
TEST(DecodeArray, MapsMembersToFields) {
    struct Case {
        std::string_view name, in;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"all fields",
         R"([{"name":"a","flag":true,"count":-3,"big_num":9007199254740993,"note":"n"}])",
         {"a|true|-3|9007199254740993|n"}},
        {"keys without regard to case",
         R"([{"NAME":"a","Flag":true,"COUNT":2,"Big_Num":7}])",
         {"a|true|2|7|"}},
        {"dotted and dotless i fold onto i",
         "[{\"b\u0130g_num\":5},{\"B\u0131G_NUM\":6}]",
         {"|false|0|5|", "|false|0|6|"}},
        {"other letters do not fold",
         "[{\"\u00f1ame\":\"x\",\"nam\u00e9\":\"y\"}]",
         {"|false|0|0|"}},
        {"unknown members skipped, nested ones too",
         R"([{"x":1,"name":"a","deep":{"name":"b","l":[{"count":"s"}]},"y":[null]}])",
         {"a|false|0|0|"}},
        {"missing and null members stay empty",
         R"([{"name":null,"flag":null,"count":null,"big_num":null},{}])",
         {"|false|0|0|", "|false|0|0|"}},
        {"null element is an empty record",
         R"([null,{"name":"b"}])",
         {"|false|0|0|", "b|false|0|0|"}},
        {"later member wins, null changes nothing",
         R"([{"name":"a","NAME":"b","name":null}])",
         {"b|false|0|0|"}},
        {"negative zero is zero", R"([{"count":-0}])", {"|false|0|0|"}},
        {"null document", "null", {}},
        {"empty array", " [ ] ", {}},
        {"invalid bytes in a value", "[{\"name\":\"\xff\"}]", {"\xEF\xBF\xBD|false|0|0|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ew::json::decodeArray(c.in, kItem);
        ASSERT_TRUE(got) << got.error().text();
        std::vector<std::string> shown;
        for (const auto& i : *got) shown.push_back(show(i));
        EXPECT_EQ(shown, c.want);
    }
}

// Integer fields take only integer literals within their width, so 1.0, 1e2 and -0.0 fail. Values
// past the top of int64 report an overflow, while the value below its minimum reports that it
// cannot be decoded.
TEST(DecodeArray, IntegerWidths) {
    struct Case {
        std::string_view in;
        bool ok;
        std::string want;  // the record, or the error text
    };
    const Case cases[] = {
        {R"([{"count":2147483647}])", true, "|false|2147483647|0|"},
        {R"([{"count":-2147483648}])", true, "|false|-2147483648|0|"},
        {R"([{"count":2147483648}])", false,
         "number 2147483648 overflows field Item.count of type int32"},
        {R"([{"count":-2147483649}])", false,
         "number -2147483649 overflows field Item.count of type int32"},
        {R"([{"big_num":9223372036854775807}])", true, "|false|0|9223372036854775807|"},
        {R"([{"big_num":-9223372036854775808}])", true, "|false|0|-9223372036854775808|"},
        {R"([{"big_num":9223372036854775808}])", false,
         "number 9223372036854775808 overflows field Item.big_num of type int64"},
        {R"([{"big_num":-9223372036854775809}])", false,
         "cannot decode number -9223372036854775809 into field Item.big_num of type int64"},
        {R"([{"count":1.0}])", false,
         "cannot decode number 1.0 into field Item.count of type int32"},
        {R"([{"count":1e2}])", false,
         "cannot decode number 1e2 into field Item.count of type int32"},
        {R"([{"count":-0.0}])", false,
         "cannot decode number -0.0 into field Item.count of type int32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = ew::json::decodeArray(c.in, kItem);
        ASSERT_EQ(got.ok(), c.ok);
        EXPECT_EQ(c.ok ? show(got->at(0)) : got.error().text(), c.want);
    }
}

// One wrong kind in any element fails the whole list, even after a good element. The error names
// the JSON kind, the record, and the field's type. An empty want means only that decoding must
// fail, here on trailing data.
TEST(DecodeArray, WrongKindsFailTheWholeList) {
    struct Case {
        std::string_view in, want;
    };
    const Case cases[] = {
        {R"([{"name":"a"},{"count":"1"}])",
         "cannot decode string into field Item.count of type int32"},
        {R"([{"name":1}])", "cannot decode number into field Item.name of type string"},
        {R"([{"name":["a"]}])", "cannot decode array into field Item.name of type string"},
        {R"([{"flag":0}])", "cannot decode number into field Item.flag of type bool"},
        {R"([{"flag":"true"}])", "cannot decode string into field Item.flag of type bool"},
        {R"([{"big_num":true}])", "cannot decode bool into field Item.big_num of type int64"},
        {R"([{"note":{}}])", "cannot decode object into field Item.note of type string"},
        {R"([1])", "cannot decode number into Item"},
        {R"(["a"])", "cannot decode string into Item"},
        {R"({})", "cannot decode object into list of Item"},
        {R"("x")", "cannot decode string into list of Item"},
        {R"([{"name":"a"}] [])", ""},  // a syntax error, whatever its text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = ew::json::decodeArray(c.in, kItem);
        ASSERT_FALSE(got);
        if (!c.want.empty()) {
            EXPECT_EQ(got.error().text(), c.want);
        }
    }
}

// An exact key wins whichever order the members come in. Without an exact key, a folded match
// (Key, or the Kelvin sign) goes to the first matching field in the table, here Lower.
TEST(DecodeObject, ExactKeyBeatsCaseInsensitiveOne) {
    struct Case {
        std::string_view in, lower, upper;
    };
    const Case cases[] = {
        {R"({"key":"l","KEY":"u"})", "l", "u"},
        {R"({"KEY":"u","key":"l"})", "l", "u"},
        {R"({"Key":"first field"})", "first field", ""},
        {"{\"\u212aey\":\"kelvin sign\"}", "kelvin sign", ""},
        {R"(null)", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = ew::json::decodeObject(c.in, kPair);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->Lower, c.lower);
        EXPECT_EQ(got->Upper, c.upper);
    }
    EXPECT_EQ(ew::json::decodeObject("[]", kPair).error().text(), "cannot decode array into Pair");
}

// Every field is written, defaults included, in table order, and strings are quoted as in the
// Quote test. Empty vectors encode as [].
TEST(Encode, RecordsInFieldOrderWithEveryField) {
    Item full{"<a&b>", true, -7, 9007199254740993, "line\u2028"};
    EXPECT_EQ(ew::json::encodeObject(full, kItem),
              R"({"name":"\u003ca\u0026b\u003e","flag":true,"count":-7,)"
              R"("big_num":9007199254740993,"note":"line\u2028"})");
    EXPECT_EQ(ew::json::encodeObject(Item{}, kItem),
              R"({"name":"","flag":false,"count":0,"big_num":0,"note":""})");

    std::vector<Pair> pairs{{"a", "b"}, {"", "\""}};
    EXPECT_EQ(ew::json::encodeArray(pairs, kPair),
              R"([{"key":"a","KEY":"b"},{"key":"","KEY":"\""}])");
    EXPECT_EQ(ew::json::encodeArray(std::vector<Pair>{}, kPair), "[]");

    std::vector<std::string> names{"A", "B"};
    EXPECT_EQ(ew::json::encodeStrings(names), R"(["A","B"])");
    EXPECT_EQ(ew::json::encodeStrings({}), "[]");
}

// Controls and integer extremes survive the round trip. The invalid byte \xff comes back as
// U+FFFD, so the expected name is adjusted before comparing.
TEST(Encode, DecodesBackToTheSameRecord) {
    Item in{"é\xff", true, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int64_t>::max(), std::string("\0\x1f", 2)};
    auto back = ew::json::decodeObject(ew::json::encodeObject(in, kItem), kItem);
    ASSERT_TRUE(back) << back.error().text();
    in.name = "é\xEF\xBF\xBD";
    EXPECT_EQ(show(*back), show(in));
}

}  // namespace
