#include "client/bundle.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "eszip/extract.hpp"
#include "extract_eszip_script.hpp"
#include "json/json.hpp"
#include "process/process.hpp"

namespace ew::client {
namespace fs = std::filesystem;

namespace {

using Files = std::vector<model::FileItem>;

// ---- What a bundle may unpack to ----

constexpr std::string_view kMaxBytesVariable = "EDGEWARDEN_MAX_UNPACKED_BYTES";
constexpr std::string_view kMaxFilesVariable = "EDGEWARDEN_MAX_UNPACKED_FILES";

// A bundle from a source we do not control must not fill memory or disk (a few names that
// redirect to one large source unpack into as many copies of it).
struct Limits {
    std::uint64_t maxBytes;
    std::uint64_t maxFiles;
};

// fixed text, this error and the next
Error tooManyBytes(const Limits& limits) {
    return Error("the bundle unpacks to more than " + std::to_string(limits.maxBytes) +
                 " bytes (limit: " + std::string(kMaxBytesVariable) + ")");
}

Error tooManyFiles(const Limits& limits) {
    return Error("the bundle unpacks to more than " + std::to_string(limits.maxFiles) +
                 " files (limit: " + std::string(kMaxFilesVariable) + ")");
}

// Counts the files in their order and stops at the first that passes a limit, the way the
// extraction script counts, so both readers name the same limit.
class Tally {
  public:
    explicit Tally(const Limits& limits) : limits_(limits) {}
    Status add(std::uint64_t bytes) {
        if (++files_ > limits_.maxFiles) return tooManyFiles(limits_);
        bytes_ += bytes;
        if (bytes_ > limits_.maxBytes) return tooManyBytes(limits_);
        return Ok{};
    }

  private:
    const Limits& limits_;
    std::uint64_t files_ = 0, bytes_ = 0;
};

// ---- One file per path ----

// Where a name lands below the folder it is written to, spelled one way: "/" and "\" (one on
// Windows) both separate, empty and "." pieces drop out, ".." takes back the piece before it.
std::string landingPath(std::string_view name) {
    std::vector<std::string_view> pieces;
    while (!name.empty()) {
        auto cut = name.find_first_of("/\\");
        auto piece = name.substr(0, cut);
        name.remove_prefix(cut == std::string_view::npos ? name.size() : cut + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == ".." && !pieces.empty() && pieces.back() != "..") {
            pieces.pop_back();
        } else {
            pieces.push_back(piece);
        }
    }
    std::string path;
    for (auto piece : pieces) path.append(path.empty() ? "" : "/").append(piece);
    return path;
}

// Two modules that would be written to one path would lose one of them without a word, in a
// download as in a copy to another instance; the function is refused instead.
template <class File>
Status checkOnePathEach(const std::vector<File>& files) {
    std::unordered_map<std::string, const std::string*> seen;
    seen.reserve(files.size());
    for (const auto& f : files) {
        auto [it, inserted] = seen.try_emplace(landingPath(f.name), &f.name);
        if (!inserted) {
            // fixed text
            return Error("two files lead to the same path: \"" + *it->second + "\" and \"" +
                         f.name + "\"");
        }
    }
    return Ok{};
}

// ---- The runtime reader ----

// What the extraction script prints: a JSON array of these. The record keeps the name that
// its error texts have always given.
const json::Field<model::FileItem> kFileFields[] = {
    {"name", &model::FileItem::name},
    {"content", &model::FileItem::content},
};
const json::Record<model::FileItem> kFileRecord{"DownloadedFile", kFileFields};

// What the script prints, with this exit status, when the files pass a limit.
constexpr int kLimitExitStatus = 3;
struct Exceeded {
    std::string exceeded;
};
const json::Field<Exceeded> kExceededFields[] = {{"exceeded", &Exceeded::exceeded}};
const json::Record<Exceeded> kExceededRecord{"Exceeded", kExceededFields};

struct DenoInfo {
    std::string npmCache;
};
const json::Field<DenoInfo> kDenoInfoFields[] = {{"npmCache", &DenoInfo::npmCache}};
const json::Record<DenoInfo> kDenoInfoRecord{"DenoInfo", kDenoInfoFields};

// The variables the runtime is given; nothing else of ours reaches it, so no key, token or
// other secret can. Its cache and the user's own npm settings are found through HOME (or
// DENO_DIR, XDG_CACHE_HOME; on Windows USERPROFILE and LOCALAPPDATA); the parser package is
// fetched, when it is not cached yet, through the proxy, registry and certificate settings;
// behind an intercepting proxy the authority that signs for it is often named only in
// NODE_EXTRA_CA_CERTS, which the runtime honours and SSL_CERT_FILE does not stand in for.
// PATH serves runtimes installed as wrappers; the Windows names are what a program there needs
// to start its networking at all.
constexpr std::string_view kRuntimeVariables[] = {
    "HOME",
    "DENO_DIR",
    "XDG_CACHE_HOME",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "NO_PROXY",
    "http_proxy",
    "https_proxy",
    "no_proxy",
    "NPM_CONFIG_REGISTRY",
    "NODE_EXTRA_CA_CERTS",
    "DENO_CERT",
    "DENO_TLS_CA_STORE",
    "SSL_CERT_FILE",
    "SSL_CERT_DIR",
    "TMPDIR",
    "PATH",
    "NO_COLOR",
    "SystemRoot",
    "SystemDrive",
    "windir",
    "USERPROFILE",
    "LOCALAPPDATA",
    "APPDATA",
    "HOMEDRIVE",
    "HOMEPATH",
    "TEMP",
    "TMP",
    "PATHEXT",
    "ProgramData",
};

Env runtimeEnvironment(const Env& env) {
    Env child;
    for (auto name : kRuntimeVariables) {
        // On Windows names match without regard to case: one spelling of each is enough.
        if (child.get(name)) continue;
        if (auto value = env.get(name)) child.set(std::string(name), *value);
    }
    // The runtime has no business on the network beyond the pinned package.
    child.set("DENO_NO_UPDATE_CHECK", "1");
    return child;
}

// Never reading configuration: without these the runtime takes a deno.json(c), package.json or
// lock file (and what they point to: import maps, node_modules, .npmrc) from the script's
// folder or any folder above it, and such a file can swap the parser package for any code.
constexpr std::string_view kIsolation[] = {"--no-config", "--no-lock"};

// The script's standard error is worth its start only.
constexpr std::size_t kMaxDiagnostics = std::size_t(1) << 20;

// The most the script may print for files within the limits: JSON writes a byte of text as at
// most six (a control character as \u00XX), the names are the bundle's own specifiers at most,
// and each file adds its braces and keys.
std::size_t outputCap(const Limits& limits, std::size_t bundleSize) {
    const std::uint64_t cap = 6 * limits.maxBytes + 6 * std::uint64_t(bundleSize) +
                              64 * limits.maxFiles + (std::uint64_t(1) << 20);
    return cap > process::kUnlimited ? process::kUnlimited : std::size_t(cap);
}

// fixed text
Error runtimeFailed(const Error& cause, const process::Outcome* outcome = nullptr) {
    std::string text = "failed to execute eszip parsing: " + cause.text() + "\nStderr: ";
    if (outcome != nullptr) {
        text.append(outcome->err);
        if (outcome->errTruncated) {
            text.append("\n(standard error cut after " + std::to_string(kMaxDiagnostics) +
                        " bytes)");
        }
    }
    return Error(std::move(text), cause);
}

// Where the runtime keeps npm packages: the parser package loads its WebAssembly from there,
// and the script may read nothing else. Asked once for each runtime and environment.
// fixed text: its refusals
Result<std::string> npmCache(const fs::path& deno, const Env& childEnv, const fs::path& dir) {
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    std::string key = deno.string();
    for (const auto& [name, value] : childEnv.vars())
        key.append(1, '\0').append(name + "=" + value);
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    process::Command command{deno, {"info", "--json", "--no-config"}, &childEnv, dir};
    command.maxOutput = kMaxDiagnostics;
    command.maxErrorOutput = kMaxDiagnostics;
    auto outcome = process::run(command, {});
    if (!outcome) return runtimeFailed(outcome.error());
    if (!outcome->success()) return runtimeFailed(Error(outcome->describe()), &*outcome);
    auto info = json::decodeObject(outcome->out, kDenoInfoRecord);
    if (!info || info->npmCache.empty()) {
        return runtimeFailed(Error("deno info does not name the npm cache"), &*outcome);
    }
    // The permission flag takes a list: a comma cannot be part of a path in it.
    if (info->npmCache.find(',') != std::string::npos) {
        return runtimeFailed(Error("the npm cache " + info->npmCache +
                                   " has a comma in its path, which the runtime's read "
                                   "permission cannot name; set DENO_DIR to another folder"));
    }
    std::lock_guard lock(mutex);
    return known.try_emplace(key, info->npmCache).first->second;
}

// Hands the bundle to the Deno runtime running the extraction script we carry, in a folder of
// its own that no one else can enter or plant files in.
// fixed text: every error below
Result<Files> readWithRuntime(std::string_view bundle, const Env& env, const Result<fs::path>& deno,
                              const Limits& limits) {
    auto dir = process::createPrivateDir(process::tempDir(env), "edgewarden-eszip-");
    if (!dir) return wrap("failed to create temporary script file", dir.error());
    auto script = process::createTempFile(dir->path(), "parse-eszip-", ".ts");
    if (!script) return wrap("failed to create temporary script file", script.error());
    if (Status w = script->write(embedded::kExtractScript); !w) {
        return wrap("failed to write script content", w.error());
    }
    script->close();

    if (!deno) return runtimeFailed(deno.error());
    const Env childEnv = runtimeEnvironment(env);
    auto cache = npmCache(*deno, childEnv, dir->path());
    if (!cache) return cache.error();

    process::Command command{*deno, {"run"}, &childEnv, dir->path()};
    command.args.insert(command.args.end(), std::begin(kIsolation), std::end(kIsolation));
    // No prompt can wait for an answer, and environment reads give nothing: the script needs
    // no variable, and the few the package's dependencies look at are better unset.
    command.args.insert(
        command.args.end(),
        {"--no-prompt", "--ignore-env", "--allow-read=" + *cache, script->path().string(),
         std::to_string(limits.maxBytes), std::to_string(limits.maxFiles)});
    command.maxOutput = outputCap(limits, bundle.size());
    command.maxErrorOutput = kMaxDiagnostics;
    auto outcome = process::run(command, bundle);
    if (!outcome) return runtimeFailed(outcome.error());
    if (outcome->exitCode == kLimitExitStatus) {
        auto exceeded = json::decodeObject(outcome->out, kExceededRecord);
        if (exceeded && exceeded->exceeded == "bytes") return tooManyBytes(limits);
        if (exceeded && exceeded->exceeded == "files") return tooManyFiles(limits);
    }
    if (!outcome->success()) return runtimeFailed(Error(outcome->describe()), &*outcome);

    auto files = json::decodeArray(outcome->out, kFileRecord);
    if (!files) {
        const Error& cause = files.error();
        return Error("failed to parse JSON output: " + cause.text() + "\nOutput: " + outcome->out,
                     cause);
    }
    // The script stops at the limits itself; a runtime that did not is held to them here.
    Tally tally(limits);
    for (const auto& f : *files) {
        if (Status s = tally.add(f.content.size()); !s) return s.error();
    }
    return std::move(*files);
}

// ---- The native reader ----

// Reads the bundle in-process, as the runtime's parser would; the reasons it gives are short,
// the callers put "failed to parse eszip" or their own words in front. The limits are checked
// on views into the bundle, before a single byte is copied.
Result<std::vector<eszip::FileView>> viewNatively(std::string_view bundle, const Limits& limits) {
    auto listed = eszip::listFiles(bundle);
    if (!listed) return listed.error();
    Tally tally(limits);
    for (const auto& f : *listed) {
        if (Status s = tally.add(f.content.size()); !s) return s.error();
    }
    return listed;
}

Result<Files> readNatively(std::string_view bundle, const Limits& limits) {
    auto listed = viewNatively(bundle, limits);
    if (!listed) return listed.error();
    Files files;
    files.reserve(listed->size());
    for (auto& f : *listed) files.push_back({std::move(f.name), std::string(f.content)});
    return files;
}

}  // namespace

// Shared by the copies of one reader, so the runtime is looked for once, when the first bundle
// needs it, whichever thread that is.
struct BundleReader::Shared {
    Shared(const Settings& s, const Env& e, fs::path dir)
        : settings(s), env(e), cwd(std::move(dir)) {}

    Settings settings;
    Env env;
    fs::path cwd;
    std::once_flag looked;
    std::optional<Result<fs::path>> deno;

    const Result<fs::path>& findDeno() {
        std::call_once(looked, [&] { deno = process::lookPath("deno", env, cwd); });
        return *deno;
    }

    Limits limits() const { return {settings.maxUnpackedBytes, settings.maxUnpackedFiles}; }

    // The one place where the way of reading bundles is chosen: "auto" takes the runtime when
    // a deno is found on PATH, the native reader otherwise.
    bool usesRuntime() {
        return settings.bundleReader == BundleReaderChoice::Deno ||
               (settings.bundleReader == BundleReaderChoice::Auto && findDeno());
    }
};

BundleReader::BundleReader(const Settings& settings, const Env& env, fs::path cwd)
    : shared_(std::make_shared<Shared>(settings, env, std::move(cwd))) {}

Result<UnpackedBundle> BundleReader::unpackInPlace(std::string bundle) const {
    UnpackedBundle out;
    if (!shared_->usesRuntime()) {
        out.bytes = std::make_shared<const std::string>(std::move(bundle));
        auto listed = viewNatively(*out.bytes, shared_->limits());
        if (!listed) return listed.error();
        out.files.reserve(listed->size());
        for (auto& f : *listed) out.files.push_back({std::move(f.name), f.content});
    } else {
        auto printed =
            readWithRuntime(bundle, shared_->env, shared_->findDeno(), shared_->limits());
        if (!printed) return printed.error();
        out.printed = std::move(*printed);
        out.files.reserve(out.printed.size());
        for (const auto& f : out.printed) out.files.push_back({f.name, f.content});
    }
    if (Status checked = checkOnePathEach(out.files); !checked) return checked.error();
    return out;
}

Result<Files> BundleReader::unpack(std::string_view bundle) const {
    auto files = shared_->usesRuntime()
                     ? readWithRuntime(bundle, shared_->env, shared_->findDeno(), shared_->limits())
                     : readNatively(bundle, shared_->limits());
    if (!files) return files;
    if (Status checked = checkOnePathEach(*files); !checked) return checked.error();
    return files;
}

Result<Files> unpackBundle(std::string_view bundle, const Settings& settings, const Env& env,
                           const fs::path& cwd) {
    return BundleReader(settings, env, cwd).unpack(bundle);
}

}  // namespace ew::client
