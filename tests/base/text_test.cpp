#include "base/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TrimSpace, Cases) {
    struct Case {
        std::string_view name, in, want;
    };
    const Case cases[] = {
        {"ascii blanks", " \t a b \r\n", "a b"},
        {"no-break and ideographic spaces", "\u00a0x\u3000", "x"},
        {"en quad and line separator", "\u2000y\u2028", "y"},
        {"byte-order mark stays", "\ufeffA=1 ", "\ufeffA=1"},
        {"invalid byte is not space", "\xff \xff", "\xff \xff"},
        {"only spaces", " \v\f ", ""},
        {"multibyte text kept", " é ", "é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ew::trimSpace(c.in), c.want);
    }
}

}  // namespace
