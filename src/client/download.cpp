#include "client/download.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <cctype>
#include <memory>
#include <utility>

#include "eszip/extract.hpp"
#include "extract_eszip_script.hpp"
#include "json/json.hpp"
#include "process/process.hpp"

namespace ew::client {
namespace fs = std::filesystem;

namespace {

using Files = std::vector<DownloadedFile>;

// ---- Content decoding ----

constexpr std::size_t kChunk = 64 * 1024;

// The decoder wanted more input than the body held: the read failure that cut the body short
// explains that best, when there was one.
Error endOfInput(const std::optional<Error>& readError) {
    return readError ? *readError : Error("unexpected EOF");
}

// zlib's gzip errors carry no prefix of their own.
Error gzipError(const z_stream& z, int rc) {
    std::string reason = z.msg != nullptr ? z.msg : "error " + std::to_string(rc);
    return Error("gzip: " + reason);
}

struct Inflater {
    z_stream z{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// A gzip stream of one or more members read as one. The first member's header is checked
// before anything else is decoded, so a body that is not gzip at all fails as the decoder's
// creation; everything after it fails as reading.
Result<std::string> gunzip(std::string_view body, const std::optional<Error>& readError) {
    constexpr std::string_view kCreate = "failed to create gzip decompressor";
    constexpr std::string_view kRead = "failed to read response data";
    Inflater inf;
    if (!inf.ready) return wrap(kCreate, Error("gzip: cannot start the decoder"));
    gz_header header{};
    inflateGetHeader(&inf.z, &header);
    bool firstHeaderRead = false;
    auto fail = [&](Error cause) -> Error {
        return wrap(firstHeaderRead ? kRead : kCreate, std::move(cause));
    };

    std::string out;
    char buf[kChunk];
    inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    inf.z.avail_in = static_cast<uInt>(body.size());
    for (;;) {
        inf.z.next_out = reinterpret_cast<Bytef*>(buf);
        inf.z.avail_out = sizeof buf;
        int rc = inflate(&inf.z, Z_NO_FLUSH);
        firstHeaderRead = firstHeaderRead || header.done == 1;
        out.append(buf, sizeof buf - inf.z.avail_out);
        if (rc == Z_STREAM_END) {
            if (inf.z.avail_in == 0) break;
            // Another member follows; its header is checked like the first one's.
            if (inflateReset(&inf.z) != Z_OK) return fail(gzipError(inf.z, rc));
            continue;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && inf.z.avail_in == 0 && inf.z.avail_out != 0)) {
            return fail(endOfInput(readError));
        }
        if (rc != Z_OK) return fail(gzipError(inf.z, rc));
    }
    if (readError) return wrap(kRead, *readError);
    return out;
}

struct BrotliState {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    ~BrotliState() {
        if (s != nullptr) BrotliDecoderDestroyInstance(s);
    }
    BrotliState() = default;
    BrotliState(const BrotliState&) = delete;
    BrotliState& operator=(const BrotliState&) = delete;
};

// "_ERROR_FORMAT_PADDING_1" reads better as "format padding 1".
std::string brotliReason(BrotliDecoderErrorCode code) {
    std::string raw = BrotliDecoderErrorString(code);
    std::string_view v = raw;
    while (!v.empty() && v.front() == '_') v.remove_prefix(1);
    if (v.starts_with("ERROR_")) v.remove_prefix(6);
    std::string out;
    for (char c : v) {
        out.push_back(c == '_' ? ' '
                               : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

Result<std::string> unbrotli(std::string_view body, const std::optional<Error>& readError) {
    constexpr std::string_view kRead = "failed to read response data";
    BrotliState st;
    if (st.s == nullptr) return wrap(kRead, Error("brotli: out of memory"));
    std::string out;
    const auto* next = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t avail = body.size();
    std::uint8_t buf[kChunk];
    for (;;) {
        std::uint8_t* outNext = buf;
        std::size_t outAvail = sizeof buf;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(st.s, &avail, &next, &outAvail, &outNext, nullptr);
        out.append(reinterpret_cast<const char*>(buf), sizeof buf - outAvail);
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail != 0)
                    return wrap(kRead, Error("brotli: data after the end of the stream"));
                if (readError) return wrap(kRead, *readError);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return wrap(kRead, endOfInput(readError));
            case BROTLI_DECODER_RESULT_ERROR:
                return wrap(kRead,
                            Error("brotli: " + brotliReason(BrotliDecoderGetErrorCode(st.s))));
        }
    }
}

// ---- Unpacking ----

const json::Field<DownloadedFile> kFileFields[] = {
    {"name", &DownloadedFile::name},
    {"content", &DownloadedFile::content},
};
const json::Record<DownloadedFile> kFileRecord{"DownloadedFile", kFileFields};

// Hands the bundle to the Deno runtime running the extraction script we carry.
Result<Files> readWithRuntime(std::string_view bundle, const Env& env, const fs::path& cwd) {
    auto script = process::createTempFile(process::tempDir(env), "parse-eszip-", ".ts");
    if (!script) return wrap("failed to create temporary script file", script.error());
    if (Status w = script->write(embedded::kExtractScript); !w) {
        return wrap("failed to write script content", w.error());
    }
    script->close();

    auto failed = [](const Error& cause, std::string_view stderrText) {
        std::string text = "failed to execute eszip parsing: " + cause.text() + "\nStderr: ";
        text.append(stderrText);
        return Error(std::move(text), cause);
    };
    auto deno = process::lookPath("deno", env, cwd);
    if (!deno) return failed(deno.error(), {});
    process::Command command{
        *deno, {"run", "--allow-env", "--allow-read", script->path().string()}, &env, cwd};
    auto outcome = process::run(command, bundle);
    if (!outcome) return failed(outcome.error(), {});
    if (!outcome->success()) return failed(Error(outcome->describe()), outcome->err);

    auto files = json::decodeArray(outcome->out, kFileRecord);
    if (!files) {
        const Error& cause = files.error();
        return Error("failed to parse JSON output: " + cause.text() + "\nOutput: " + outcome->out,
                     cause);
    }
    return std::move(*files);
}

// Reads the bundle in-process, as the runtime's parser would; the reasons it gives are short,
// the callers put "failed to parse eszip" or their own words in front.
Result<Files> readNatively(std::string_view bundle, const Env&, const fs::path&) {
    auto extracted = eszip::extractFiles(bundle);
    if (!extracted) return extracted.error();
    Files files;
    files.reserve(extracted->size());
    for (auto& f : *extracted) files.push_back({std::move(f.name), std::move(f.content)});
    return files;
}

using BundleReader = Result<Files> (*)(std::string_view bundle, const Env& env,
                                       const fs::path& cwd);

// The one place where the way of reading bundles is chosen: EDGEWARDEN_ESZIP_READER says
// "deno", "native" or "auto" (also when unset or empty): the runtime when a deno is found on
// PATH, the native reader otherwise.
Result<BundleReader> chooseReader(const Env& env, const fs::path& cwd) {
    const std::string choice = env.value("EDGEWARDEN_ESZIP_READER");
    if (choice == "deno") return readWithRuntime;
    if (choice == "native") return readNatively;
    if (choice == "auto" || choice.empty()) {
        return process::lookPath("deno", env, cwd) ? readWithRuntime : readNatively;
    }
    return Error("EDGEWARDEN_ESZIP_READER must be deno, native or auto, not \"" + choice + "\"");
}

}  // namespace

Result<std::string> decodeBody(std::string_view contentEncoding, std::string_view body,
                               const std::optional<Error>& readError) {
    if (contentEncoding == "br") return unbrotli(body, readError);
    if (contentEncoding == "gzip") return gunzip(body, readError);
    if (readError) return wrap("failed to read response data", *readError);
    return std::string(body);
}

Status checkReaderChoice(const Env& env, const fs::path& cwd) {
    if (auto reader = chooseReader(env, cwd); !reader) return reader.error();
    return Ok{};
}

Result<Files> DownloadClient::parseEszip(std::string_view bundle) const {
    auto reader = chooseReader(env, cwd);
    if (!reader) return reader.error();
    return (*reader)(bundle, env, cwd);
}

Result<Files> DownloadClient::Download() const {
    // A reader choice that cannot be honoured is reported before anything is fetched.
    if (auto reader = chooseReader(env, cwd); !reader) return reader.error();
    auto request = http::NewRequest("GET", URL);
    if (!request) return wrap("failed to create download request", request.error());
    request->headers.push_back({"apiKey", apiKey});
    // Naming the encodings ourselves keeps the HTTP layer from decoding: Brotli it could not,
    // and the header must reach us as the server sent it.
    request->headers.push_back({"Accept-Encoding", "br, gzip"});

    auto response = HTTPClient.send(*request);
    if (!response) return wrap("download request failed", response.error());
    if (response->status != 200) {
        // Whatever arrived before a read failure still explains the refusal best.
        return Error("download failed (status code: " + std::to_string(response->status) +
                     "): " + response->body);
    }

    auto bundle = decodeBody(response->header("Content-Encoding").value_or(""), response->body,
                             response->bodyError);
    if (!bundle) return bundle.error();
    std::string().swap(response->body);  // the encoded copy is no longer needed

    auto files = parseEszip(*bundle);
    if (!files) return wrap("failed to parse eszip", files.error());
    return files;
}

DownloadClient NewDownloadClient(std::string apiKey, std::string url, const Env& env,
                                 fs::path cwd) {
    return DownloadClient{
        {std::move(apiKey), std::move(url), http::Client(env)}, env, std::move(cwd)};
}

Result<Files> ParseESZIP(std::string_view bundle, const Env& env, const fs::path& cwd) {
    return NewDownloadClient({}, {}, env, cwd).parseEszip(bundle);
}

}  // namespace ew::client
