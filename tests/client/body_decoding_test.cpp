#include "client/body_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/bundles.hpp"

namespace {

using ew::test::bundle;
using ew::test::damaged;

// A download's body as the transport hands it to its decoder: the answer, then the body in
// pieces of `piece` bytes as they arrive.
ew::Result<std::string> downloaded(const std::string& encoding, std::string_view body,
                                   const std::optional<ew::Error>& readError,
                                   std::size_t piece = std::string::npos) {
    ew::http::Response answer;
    answer.status = 200;
    answer.headers = {{"Content-Encoding", encoding}};
    ew::client::BodyDecoder decoder;
    EXPECT_TRUE(decoder.open(answer));
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!decoder.take(body.substr(at, piece))) break;
    }
    return decoder.finish(readError);
}

TEST(BodyDecoder, UndoesOnlyTheExactEncodings) {
    const std::string plain = bundle("v2.eszip");
    const std::string gz = bundle("v2.eszip.gz");
    const std::string br = bundle("v2.eszip.br");
    const ew::Error cut("connection reset");
    struct Case {
        std::string name, encoding, body;
        std::optional<ew::Error> readError;
        std::string want;   // the decoded body
        std::string error;  // exact error text instead
    };
    const Case cases[] = {
        {"none", "", plain, {}, plain, ""},
        {"br", "br", br, {}, plain, ""},
        {"gzip", "gzip", gz, {}, plain, ""},
        {"gzip members read as one stream", "gzip", bundle("v2.eszip.multi.gz"), {}, plain, ""},
        {"upper case passed through", "GZIP", gz, {}, gz, ""},
        {"x-gzip passed through", "x-gzip", gz, {}, gz, ""},
        {"BR passed through", "BR", br, {}, br, ""},
        {"a list passed through", "br, gzip", br, {}, br, ""},
        {"deflate passed through", "deflate", plain, {}, plain, ""},
        {"gzip over an empty body",
         "gzip",
         "",
         {},
         "",
         "failed to create gzip decompressor: unexpected EOF"},
        {"gzip over something else",
         "gzip",
         plain,
         {},
         "",
         "failed to create gzip decompressor: gzip: incorrect header check"},
        {"gzip header cut by the network", "gzip", gz.substr(0, 5), cut, "",
         "failed to create gzip decompressor: connection reset"},
        {"gzip checksum mismatch",
         "gzip",
         damaged(gz, 8),
         {},
         "",
         "failed to read response data: gzip: incorrect data check"},
        {"gzip length mismatch",
         "gzip",
         damaged(gz, 2),
         {},
         "",
         "failed to read response data: gzip: incorrect length check"},
        {"gzip truncated",
         "gzip",
         gz.substr(0, gz.size() - 10),
         {},
         "",
         "failed to read response data: unexpected EOF"},
        {"gzip cut by the network", "gzip", gz.substr(0, gz.size() / 2), cut, "",
         "failed to read response data: connection reset"},
        {"gzip junk after a member",
         "gzip",
         gz + "junk",
         {},
         "",
         "failed to read response data: gzip: incorrect header check"},
        {"br truncated",
         "br",
         br.substr(0, br.size() / 2),
         {},
         "",
         "failed to read response data: unexpected EOF"},
        {"br junk after the stream",
         "br",
         br + "junk",
         {},
         "",
         "failed to read response data: brotli: data after the end of the stream"},
        {"br cut by the network", "br", br.substr(0, br.size() / 2), cut, "",
         "failed to read response data: connection reset"},
        {"plain cut by the network", "", plain.substr(0, 10), cut, "",
         "failed to read response data: connection reset"},
    };
    // Where the pieces of the body end changes nothing.
    for (const auto& c : cases) {
        for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{13}}) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
            auto got = downloaded(c.encoding, c.body, c.readError, piece);
            if (c.error.empty()) {
                ASSERT_TRUE(got.ok()) << got.error().text();
                EXPECT_TRUE(*got == c.want);
            } else {
                ASSERT_FALSE(got.ok());
                EXPECT_EQ(got.error().text(), c.error);
            }
        }
    }

    auto garbage = downloaded("br", "\xff\xff\xff\xff not brotli", {});
    ASSERT_FALSE(garbage.ok());
    EXPECT_TRUE(garbage.error().text().starts_with("failed to read response data: brotli: "))
        << garbage.error().text();
}

// The body of a refusal explains it; a new attempt's body starts afresh.
TEST(BodyDecoder, TakesEachSuccessfulAnswersBodyAfresh) {
    const std::string plain = bundle("v2.eszip");
    const std::string gz = bundle("v2.eszip.gz");
    ew::client::BodyDecoder decoder;
    ew::http::Response refused;
    refused.status = 404;
    EXPECT_FALSE(decoder.open(refused));

    ew::http::Response cut;
    cut.status = 200;
    cut.headers = {{"Content-Encoding", "gzip"}};
    ASSERT_TRUE(decoder.open(cut));
    ASSERT_TRUE(decoder.take(std::string_view(gz).substr(0, gz.size() / 2)).ok());
    ew::http::Response again;
    again.status = 200;
    ASSERT_TRUE(decoder.open(again));
    ASSERT_TRUE(decoder.take(plain).ok());
    auto got = decoder.finish(std::nullopt);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(*got == plain);
}

}  // namespace
