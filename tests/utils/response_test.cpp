/*
 * Table test of printResponse: each case gives a status and a raw body and compares the whole
 * printed text. A body that parses as exactly one JSON document goes on the next line with sorted
 * keys, two-space indents and numbers passed through double. Anything else, such as truncated JSON
 * or two documents, is printed raw after the label with a space and one newline.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "utils/response.hpp"

namespace {

TEST(printResponse, StatusLineThenIndentedJsonOrRawBody) {
    struct Case {
        std::string_view name;
        int status;
        std::string_view body, want;
    };
    const Case cases[] = {
        {"empty body", 200, "", "Response status code: 200\nResponse content: \n"},
        {"plain text", 404, "not found",
         "Response status code: 404\nResponse content: not found\n"},
        {"html", 502, "<html>\n<body>Bad Gateway</body>\n</html>\n",
         "Response status code: 502\nResponse content: <html>\n<body>Bad "
         "Gateway</body>\n</html>\n\n"},
        {"truncated document", 200, R"({"a":[1,)",
         "Response status code: 200\nResponse content: {\"a\":[1,\n"},
        {"trailing garbage", 200, "{} {}", "Response status code: 200\nResponse content: {} {}\n"},
        {"sorted, indented, empty containers", 201, R"({"b":1,"a":[],"c":{"d":null}})",
         "Response status code: 201\nResponse content:\n"
         "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": {\n    \"d\": null\n  }\n}\n"},
        {"number as a double", 200, "1.0", "Response status code: 200\nResponse content:\n1\n"},
        {"large integer loses precision", 200, R"({"id":12345678901234567890})",
         "Response status code: 200\nResponse content:\n{\n  \"id\": 12345678901234567000\n}\n"},
        {"exponent forms", 200, "[1e21,1e-7,0.000001,-0.0]",
         "Response status code: 200\nResponse content:\n[\n  1e+21,\n  1e-7,\n  0.000001,\n  "
         "0\n]\n"},
        {"string re-escaped", 200, R"("<b>")",
         "Response status code: 200\nResponse content:\n\"\\u003cb\\u003e\"\n"},
        {"scalars", 500, "null", "Response status code: 500\nResponse content:\nnull\n"},
        {"white space around the document", 200, " \n[true]\n",
         "Response status code: 200\nResponse content:\n[\n  true\n]\n"},
        {"invalid utf-8 in a string is read as U+FFFD", 200, "[\"\xff\"]",
         "Response status code: 200\nResponse content:\n[\n  \"\xEF\xBF\xBD\"\n]\n"},
        {"invalid utf-8 outside JSON kept raw", 400, "\xff",
         "Response status code: 400\nResponse content: \xff\n"},
    };
    // SCOPED_TRACE tags each failure with its case name, and EXPECT_EQ lets the loop continue
    // through the remaining rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        ew::utils::printResponse(out, c.status, c.body);
        EXPECT_EQ(out.str(), c.want);
    }
}

}  // namespace
