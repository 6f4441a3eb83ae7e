#include "client/bundle.hpp"

#include <utility>

#include "eszip/extract.hpp"
#include "extract_eszip_script.hpp"
#include "json/json.hpp"
#include "process/process.hpp"

namespace ew::client {
namespace fs = std::filesystem;

namespace {

using Files = std::vector<model::FileItem>;

// What the extraction script prints: a JSON array of these. The record keeps the name that
// its error texts have always given.
const json::Field<model::FileItem> kFileFields[] = {
    {"name", &model::FileItem::name},
    {"content", &model::FileItem::content},
};
const json::Record<model::FileItem> kFileRecord{"DownloadedFile", kFileFields};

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

Status checkReaderChoice(const Env& env, const fs::path& cwd) {
    if (auto reader = chooseReader(env, cwd); !reader) return reader.error();
    return Ok{};
}

Result<Files> unpackBundle(std::string_view bundle, const Env& env, const fs::path& cwd) {
    auto reader = chooseReader(env, cwd);
    if (!reader) return reader.error();
    return (*reader)(bundle, env, cwd);
}

}  // namespace ew::client
