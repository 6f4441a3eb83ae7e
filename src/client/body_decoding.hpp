#pragma once
// For the client's own sources: a download's body decoded on its way in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "http/content_decoding.hpp"
#include "http/http.hpp"

namespace ew::client {

// Undoes a function download's content encoding as its body arrives: "br" and "gzip" exactly
// (case matters) are decoded, any other value is passed through. A decoded body longer than
// `maxSize` bytes fails as "response body too large", having held no more than that. The error
// texts are those of a function download.
class BodyDecoder final : public http::BodySink {
  public:
    explicit BodyDecoder(std::size_t maxSize = http::kUnlimited) : maxSize_(maxSize) {}

    // Takes the body of a 200 answer only: any other answer's body explains its refusal.
    bool open(const http::Response& answer) override;
    Status take(std::string_view bytes) override;
    // The body decoded, once the answer is in; `readError` is the failure that cut it short.
    Result<std::string> finish(const std::optional<Error>& readError);

  private:
    std::size_t maxSize_;
    std::optional<http::Decoder> decoder_;
};

}  // namespace ew::client
