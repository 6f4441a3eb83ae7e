#include "client/multipart.hpp"

#include "platform/memory.hpp"
#include "platform/random.hpp"

namespace ew::client {
namespace {

constexpr std::size_t kBoundaryBytes = 30;
// How much freed file content may pile up before the allocator is asked to give it back.
constexpr std::size_t kReleaseEvery = 2 << 20;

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
std::string fieldHeader(std::string_view name) {
    return "Content-Disposition: form-data; name=\"" + escapeName(name) + "\"\r\n\r\n";
}

std::string fileHeader(std::string_view name) {
    std::string escaped = escapeName(name);
    return "Content-Disposition: form-data; name=\"" + escaped + "\"; filename=\"" + escaped +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

}  // namespace

Result<MultipartBody> buildMultipartBody(std::string_view slug,
                                         const model::DeployMetadata& metadata,
                                         std::vector<model::FileItem>&& files) {
    auto boundary = randomBoundary();
    if (!boundary) return wrap("failed to create multipart writer", boundary.error());
    const std::string first = "--" + *boundary + "\r\n";
    const std::string delimiter = "\r\n--" + *boundary + "\r\n";
    const std::string closing = "\r\n--" + *boundary + "--\r\n";

    const std::string slugHeader = fieldHeader("slug");
    const std::string metadataJson = model::encodeDeployMetadata(metadata);
    const std::string metadataHeader = fieldHeader("metadata");
    std::vector<std::string> fileHeaders;
    fileHeaders.reserve(files.size());
    for (const auto& f : files) fileHeaders.push_back(fileHeader(f.name));

    // One allocation of the exact size, and each file freed once copied, so the deployment
    // holds the body plus at most one file, not two copies of everything. Freed blocks sit
    // between other small allocations, so the allocator is asked now and then to return them.
    std::size_t size = first.size() + slugHeader.size() + slug.size() + delimiter.size() +
                       metadataHeader.size() + metadataJson.size() + closing.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        size += delimiter.size() + fileHeaders[i].size() + files[i].content.size();
    }
    MultipartBody out;
    out.body.reserve(size);
    out.body.append(first).append(slugHeader).append(slug);
    out.body.append(delimiter).append(metadataHeader).append(metadataJson);
    std::size_t freed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        out.body.append(delimiter).append(fileHeaders[i]).append(files[i].content);
        freed += files[i].content.size();
        {
            // Moving out frees the buffers; assigning an empty item would keep them.
            model::FileItem copied = std::move(files[i]);
        }
        if (freed >= kReleaseEvery) {
            platform::releaseFreeMemory();
            freed = 0;
        }
    }
    out.body.append(closing);
    out.contentType = "multipart/form-data; boundary=" + *boundary;
    return out;
}

}  // namespace ew::client
