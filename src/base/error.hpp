#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ew {

// An error is a value: its full text plus, optionally, the error it wraps, so a caller can
// still look at the cause after context has been added.
class Error {
  public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)) {}
    // `text` is the complete message (usually the context, ": " and the cause's text).
    Error(std::string text, Error cause)
        : text_(std::move(text)), cause_(std::make_shared<Error>(std::move(cause))) {}

    const std::string& text() const { return text_; }
    const Error* cause() const { return cause_.get(); }

  private:
    std::string text_;
    std::shared_ptr<const Error> cause_;
};

// "context: cause", keeping the cause attached.
// fixed text: every error chain reads this way
inline Error wrap(std::string_view context, Error cause) {
    std::string text;
    text.reserve(context.size() + 2 + cause.text().size());
    text.append(context).append(": ").append(cause.text());
    return Error(std::move(text), std::move(cause));
}

// A value or an error.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(implicit)
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

struct Ok {};

// Success or an error, for operations without a value.
using Status = Result<Ok>;

}  // namespace ew
