#pragma once
// For the client's own sources: a deployment's form as the HTTP client sends it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "http/http.hpp"
#include "model/model.hpp"

namespace ew::files {
class FileReader;
}

namespace ew::client {

// The form of a deployment (see buildMultipartBody for its layout), made piece by piece as the
// request is sent: the part headers are made up front, each file's content is read in pieces
// when the request reaches it, so what is held does not grow with the files. The length is
// known before the first byte goes. A file on disk that is not the size it was listed with, when
// the request reaches it or once it is read, fails the request before the form is complete, so
// no server ever takes a form with another file's bytes for the one that was listed.
class MultipartUpload final : public http::BodySource {
  public:
    static Result<MultipartUpload> make(std::string_view slug,
                                        const model::DeployMetadata& metadata,
                                        std::vector<model::FileItem>&& files);
    static Result<MultipartUpload> make(std::string_view slug,
                                        const model::DeployMetadata& metadata,
                                        std::vector<model::FileOnDisk> files);
    MultipartUpload(MultipartUpload&&) noexcept;
    MultipartUpload& operator=(MultipartUpload&&) noexcept;
    ~MultipartUpload() override;

    const std::string& contentType() const { return contentType_; }
    std::uint64_t size() const override { return size_; }
    Status rewind() override;
    Result<std::size_t> read(char* out, std::size_t room) override;

  private:
    // Bytes in memory, or a file's content on disk.
    struct Piece {
        std::string bytes;
        std::optional<model::FileOnDisk> file;
        std::uint64_t length() const { return file ? file->size : bytes.size(); }
    };
    MultipartUpload() = default;
    static Result<MultipartUpload> start(std::string_view slug,
                                         const model::DeployMetadata& metadata);
    void addFile(std::string_view name, Piece content);
    void finish();
    Status openFile(const model::FileOnDisk& f);
    Status checkFileDone(const model::FileOnDisk& f);

    std::vector<Piece> pieces_;
    std::string boundary_, contentType_;
    std::uint64_t size_ = 0;
    std::size_t at_ = 0;      // the piece being read
    std::uint64_t done_ = 0;  // of that piece
    std::unique_ptr<files::FileReader> reader_;
};

}  // namespace ew::client
