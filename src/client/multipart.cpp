#include "client/multipart.hpp"

#include <algorithm>
#include <cstring>

#include "client/multipart_upload.hpp"
#include "files/reader.hpp"
#include "platform/random.hpp"

namespace ew::client {
namespace {

constexpr std::size_t kBoundaryBytes = 30;

Result<std::string> randomBoundary() {
    static constexpr char kHex[] = "0123456789abcdef";
    auto bytes = platform::secureRandomBytes(kBoundaryBytes);
    if (!bytes) return bytes.error();
    std::string out;
    out.reserve(2 * kBoundaryBytes);
    for (unsigned char b : *bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Form names travel inside double quotes. The quote and the line breaks are percent-encoded,
// as browsers write form data and as form parsers expect it; a backslash goes out as itself,
// since those parsers read it as an ordinary character (an escaping backslash would reach them
// doubled). Every other byte goes out unchanged.
std::string escapeName(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// The header block of one part: its lines in byte order of their names, then the blank line.
// fixed text: every byte of the form below, to the CRLF
std::string fieldHeader(std::string_view name) {
    return "Content-Disposition: form-data; name=\"" + escapeName(name) + "\"\r\n\r\n";
}

std::string fileHeader(std::string_view name) {
    std::string escaped = escapeName(name);
    return "Content-Disposition: form-data; name=\"" + escaped + "\"; filename=\"" + escaped +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// What the user is told of a file on disk that is not the size it was listed with.
// fixed text
Error changedSize(const model::FileOnDisk& f, std::uint64_t now) {
    return Error(f.shown + " changed while it was being sent: " + std::to_string(f.fileSize) +
                 " bytes when listed, " + std::to_string(now) + " bytes now");
}

}  // namespace

Result<MultipartUpload> MultipartUpload::start(std::string_view slug,
                                               const model::DeployMetadata& metadata) {
    auto boundary = randomBoundary();
    if (!boundary) return wrap("failed to create multipart writer", boundary.error());
    MultipartUpload form;
    form.boundary_ = std::move(*boundary);
    form.contentType_ = "multipart/form-data; boundary=" + form.boundary_;
    Piece fields;
    fields.bytes = "--" + form.boundary_ + "\r\n" + fieldHeader("slug") + std::string(slug) +
                   "\r\n--" + form.boundary_ + "\r\n" + fieldHeader("metadata") +
                   model::encodeDeployMetadata(metadata);
    form.size_ += fields.bytes.size();
    form.pieces_.push_back(std::move(fields));
    return form;
}

void MultipartUpload::addFile(std::string_view name, Piece content) {
    Piece header;
    header.bytes = "\r\n--" + boundary_ + "\r\n" + fileHeader(name);
    size_ += header.bytes.size() + content.length();
    pieces_.push_back(std::move(header));
    pieces_.push_back(std::move(content));
}

void MultipartUpload::finish() {
    Piece closing;
    closing.bytes = "\r\n--" + boundary_ + "--\r\n";
    size_ += closing.bytes.size();
    pieces_.push_back(std::move(closing));
}

Result<MultipartUpload> MultipartUpload::make(std::string_view slug,
                                              const model::DeployMetadata& metadata,
                                              std::vector<model::FileItem>&& files) {
    auto form = start(slug, metadata);
    if (!form) return form;
    form->pieces_.reserve(2 * files.size() + 2);
    for (auto& f : files) {
        Piece content;
        // Moving out takes the buffer along; the caller's item is left empty.
        content.bytes = std::move(f.content);
        form->addFile(f.name, std::move(content));
    }
    form->finish();
    return form;
}

Result<MultipartUpload> MultipartUpload::make(std::string_view slug,
                                              const model::DeployMetadata& metadata,
                                              std::vector<model::FileOnDisk> files) {
    auto form = start(slug, metadata);
    if (!form) return form;
    form->pieces_.reserve(2 * files.size() + 2);
    for (auto& f : files) {
        Piece content;
        std::string name = std::move(f.name);
        content.file = std::move(f);
        form->addFile(name, std::move(content));
    }
    form->finish();
    return form;
}

MultipartUpload::MultipartUpload(MultipartUpload&&) noexcept = default;
MultipartUpload& MultipartUpload::operator=(MultipartUpload&&) noexcept = default;
MultipartUpload::~MultipartUpload() = default;

Status MultipartUpload::rewind() {
    at_ = 0;
    done_ = 0;
    reader_.reset();
    return Ok{};
}

// The file is opened when the request reaches it, so only one is open at a time; it must still
// be the size it was listed with.
Status MultipartUpload::openFile(const model::FileOnDisk& f) {
    auto reader = files::FileReader::open(f.path, f.shown);
    if (!reader) return reader.error();
    auto now = reader->size();
    if (!now) return now.error();
    if (*now != f.fileSize) return changedSize(f, *now);
    if (f.offset != 0) {
        if (Status s = reader->seek(f.offset); !s) return s;
    }
    reader_ = std::make_unique<files::FileReader>(std::move(*reader));
    return Ok{};
}

// A file that grew or shrank while it was read would have sent bytes that belong to no
// listing; the form is refused before its closing boundary, so the server cannot take it.
Status MultipartUpload::checkFileDone(const model::FileOnDisk& f) {
    auto now = reader_->size();
    reader_.reset();
    if (!now) return now.error();
    if (*now != f.fileSize) return changedSize(f, *now);
    return Ok{};
}

Result<std::size_t> MultipartUpload::read(char* out, std::size_t room) {
    std::size_t filled = 0;
    while (filled < room && at_ < pieces_.size()) {
        const Piece& piece = pieces_[at_];
        const std::uint64_t left = piece.length() - done_;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, room - filled));
        if (!piece.file) {
            std::memcpy(out + filled, piece.bytes.data() + done_, want);
            filled += want;
            done_ += want;
        } else if (want > 0) {
            if (!reader_) {
                if (Status s = openFile(*piece.file); !s) return s.error();
            }
            auto got = reader_->read(out + filled, want);
            if (!got) return got.error();
            if (*got == 0) {
                auto now = reader_->size();
                return now ? changedSize(*piece.file, *now) : now.error();
            }
            filled += *got;
            done_ += *got;
        }
        if (done_ == piece.length()) {
            if (piece.file) {
                if (!reader_) {
                    // An empty file is opened too, so its size is checked like any other's.
                    if (Status s = openFile(*piece.file); !s) return s.error();
                }
                if (Status s = checkFileDone(*piece.file); !s) return s.error();
            }
            ++at_;
            done_ = 0;
        }
    }
    return filled;
}

Result<MultipartBody> buildMultipartBody(std::string_view slug,
                                         const model::DeployMetadata& metadata,
                                         std::vector<model::FileItem>&& files) {
    auto form = MultipartUpload::make(slug, metadata, std::move(files));
    if (!form) return form.error();
    MultipartBody out;
    out.body.resize(static_cast<std::size_t>(form->size()));
    auto got = form->read(out.body.data(), out.body.size());
    if (!got) return got.error();
    out.body.resize(*got);
    out.contentType = form->contentType();
    return out;
}

}  // namespace ew::client
