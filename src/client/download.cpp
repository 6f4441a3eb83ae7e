#include "client/download.hpp"

#include <utility>

#include "eszip/extract.hpp"
#include "extract_eszip_script.hpp"
#include "http/content_decoding.hpp"
#include "json/json.hpp"
#include "process/process.hpp"

namespace ew::client {
namespace fs = std::filesystem;

namespace {

using Files = std::vector<DownloadedFile>;

// ---- Content decoding ----

constexpr std::string_view kCreate = "failed to create gzip decompressor";
constexpr std::string_view kRead = "failed to read response data";

// zlib's and brotli's own reasons; when the decoder wanted more input than the body held, the
// read failure that cut the body short explains that best, when there was one.
http::DecodeWording wording(const std::optional<Error>& readError) {
    http::DecodeWording words;
    if (readError) words.truncated = *readError;
    words.opening = kCreate;
    words.reading = kRead;
    return words;
}

Result<std::string> decoded(http::Decoded d, const std::optional<Error>& readError) {
    if (d.error) return *d.error;
    if (readError) return wrap(kRead, *readError);
    return std::move(d.data);
}

// A gzip stream of one or more members read as one. The first member's header is checked
// before anything else is decoded, so a body that is not gzip at all fails as the decoder's
// creation; everything after it fails as reading.
Result<std::string> gunzip(std::string_view body, const std::optional<Error>& readError) {
    return decoded(http::gunzip(body, wording(readError)), readError);
}

Result<std::string> unbrotli(std::string_view body, const std::optional<Error>& readError) {
    return decoded(http::unbrotli(body, wording(readError)), readError);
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
    if (readError) return wrap(kRead, *readError);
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
    if (Status url = http::checkUrl(URL); !url) {
        return wrap("failed to create download request", url.error());
    }
    // Naming the encodings ourselves keeps the HTTP layer from decoding: Brotli it could not,
    // and the header must reach us as the server sent it.
    http::Request request{"GET", URL, {{"apiKey", apiKey}, {"Accept-Encoding", "br, gzip"}}, {}};

    auto response = HTTPClient.send(request);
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
