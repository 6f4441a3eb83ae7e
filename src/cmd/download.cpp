#include "cmd/download.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/command.hpp"
#include "model/model.hpp"
#include "utils/file.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ew::cmd {
namespace {

constexpr std::string_view kLong =
    "Download the source code files of a deployed Edge Function from Vantorel.\n\n"
    "Downloaded files will be automatically decompressed (brotli) and parsed from eszip "
    "format,\n"
    "then saved to the specified directory.\n\n"
    "Note: This feature requires Deno runtime to be installed.";
constexpr std::string_view kExample =
    "  # Download function to current directory\n"
    "  edgewarden download -s my-function\n\n"
    "  # Download function to specified directory\n"
    "  edgewarden download -s my-function -o ./downloaded-functions\n\n"
    "  # Download with full configuration\n"
    "  edgewarden download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL";

#ifdef _WIN32
constexpr char kSep = '\\';
bool isSep(char c) {
    return c == '/' || c == '\\';
}
#else
constexpr char kSep = '/';
bool isSep(char c) {
    return c == '/';
}
#endif

// A path taken apart lexically: whether it starts at the root, and its parts.
struct Parts {
    bool rooted = false;
    std::vector<std::string> parts;
};

// Drops empty and "." parts and lets each ".." remove the part before it; ".." at the root
// stays at the root. Nothing is looked up on disk.
// TODO(windows): drive letters and UNC prefixes.
Parts split(std::string_view path) {
    Parts p;
    p.rooted = !path.empty() && isSep(path.front());
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !isSep(path[j])) ++j;
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!p.parts.empty() && p.parts.back() != "..") {
                p.parts.pop_back();
                continue;
            }
            if (p.rooted) continue;
        }
        p.parts.emplace_back(part);
    }
    return p;
}

std::string render(const Parts& p) {
    std::string out = p.rooted ? std::string(1, kSep) : std::string();
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
        if (i > 0) out.push_back(kSep);
        out += p.parts[i];
    }
    return out.empty() ? "." : out;
}

// Joins the non-empty elements with the separator and cleans the result.
std::string joinClean(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) return {};
    if (a.empty()) return render(split(b));
    if (b.empty()) return render(split(a));
    std::string joined(a);
    joined.push_back(kSep);
    joined.append(b);
    return render(split(joined));
}

// Whether `target` (clean) names something strictly below `dir` (clean).
bool inside(std::string_view dir, std::string_view target) {
    Parts d = split(dir), t = split(target);
    if (d.rooted != t.rooted || t.parts.size() <= d.parts.size()) return false;
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        if (d.parts[i] != t.parts[i]) return false;
    }
    return t.parts[d.parts.size()] != "..";
}

std::string errnoText(int err) {
    return std::system_category().message(err);
}

// Creates `dir` and its missing parents with permission bits 0755 (before the umask). `shown`
// is how the user sees the path; the file system calls use `io.resolve`.
Status makeDirs(const Io& io, const std::string& shown) {
    Parts p = split(shown);
    std::string prefix = p.rooted ? std::string(1, kSep) : std::string();
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
        if (i > 0) prefix.push_back(kSep);
        prefix += p.parts[i];
        if (p.parts[i] == "..") continue;
        std::filesystem::path real = io.resolve(utils::pathFromUtf8(prefix));
        std::error_code ec;
        if (std::filesystem::is_directory(real, ec)) continue;
#ifdef _WIN32
        std::filesystem::create_directory(real, ec);
        if (ec) return Error("mkdir " + prefix + ": " + ec.message());
#else
        if (::mkdir(real.c_str(), 0755) != 0) {
            int err = errno;
            if (err == EEXIST && std::filesystem::is_directory(real, ec)) continue;
            return Error("mkdir " + prefix + ": " + errnoText(err == EEXIST ? ENOTDIR : err));
        }
#endif
    }
    return Ok{};
}

// Creates or truncates the file with permission bits 0644 for a new one, and writes it whole.
Status writeFile(const Io& io, const std::string& shown, std::string_view content) {
    // Names are UTF-8 on every system; a path made from them directly would take them for the
    // Windows code page.
    std::filesystem::path real = io.resolve(utils::pathFromUtf8(shown));
#ifdef _WIN32
    // Binary mode: the content is written as it came, line ends untranslated.
    int fd = ::_wopen(real.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    if (fd < 0) return Error("open " + shown + ": " + errnoText(errno));
    while (!content.empty()) {
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(content.size(), 1 << 30));
        int w = ::_write(fd, content.data(), chunk);
        if (w < 0) {
            int err = errno;
            ::_close(fd);
            return Error("write " + shown + ": " + errnoText(err));
        }
        content.remove_prefix(static_cast<std::size_t>(w));
    }
    if (::_close(fd) != 0) return Error("close " + shown + ": " + errnoText(errno));
    return Ok{};
#else
    int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Error("open " + shown + ": " + errnoText(errno));
    while (!content.empty()) {
        ssize_t w = ::write(fd, content.data(), content.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Error("write " + shown + ": " + errnoText(err));
        }
        content.remove_prefix(static_cast<std::size_t>(w));
    }
    if (::close(fd) != 0) return Error("close " + shown + ": " + errnoText(errno));
    return Ok{};
#endif
}

// Writes one downloaded file below `dir`, making the directories its name asks for.
Status save(const Io& io, const std::string& dir, const model::FileItem& file) {
    std::string target = joinClean(dir, file.name);
    // A name from a bundle is data from the server: it must not place a file anywhere but
    // below the function's own directory.
    if (!inside(dir, target)) return Error("name leads outside the output directory " + dir);
    std::string parent = target.substr(
        0, target.find_last_of(kSep) == std::string::npos ? 0 : target.find_last_of(kSep));
    if (!parent.empty() && parent != dir) {
        if (Status s = makeDirs(io, parent); !s) return s;
    }
    return writeFile(io, target, file.content);
}

}  // namespace

int runDownload(const DownloadOptions& opt, const GlobalOptions& global, Io& io) {
    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    io.out << "📥 Downloading function: " << opt.slug << "\n";
    auto files = api->downloadFunction(opt.slug);
    if (!files) {
        io.out << "❌ Download failed: " << files.error().text() << "\n";
        return 1;
    }
    if (files->empty()) {
        io.out << "⚠️  No files found\n";
        return 0;
    }

    const std::string dir = joinClean(opt.output, opt.slug);
    if (Status s = makeDirs(io, dir); !s) {
        io.out << "❌ Failed to create output directory: " << s.error().text() << "\n";
        return 1;
    }

    io.out << "\n✅ Successfully downloaded " << files->size() << " file(s):\n\n";
    bool allSaved = true;
    for (const auto& file : *files) {
        if (Status s = save(io, dir, file); !s) {
            io.out << "❌ Failed to save file " << file.name << ": " << s.error().text() << "\n";
            allSaved = false;
            continue;
        }
        io.out << "   ✓ " << file.name << " (" << file.content.size() << " bytes)\n";
    }
    io.out << "\n📁 Files saved to: " << dir << "\n";
    // A file that could not be saved is a failed download, even though the others were kept.
    return allSaved ? 0 : 1;
}

void addDownloadCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                        RunFn<DownloadOptions> run) {
    auto opt = std::make_shared<DownloadOptions>();
    auto& command = parent.add({
        .use = "download",
        .shortHelp = "Download Edge Function source code",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = [opt, &global, &io,
                run = std::move(run)](const cli::Context&) { return run(*opt, global, io); },
    });
    command.textFlag("slug", 's', &opt->slug, "Function slug (required)");
    command.textFlag("output", 'o', &opt->output, "Output directory", ".");
    command.markRequired("slug");
}

}  // namespace ew::cmd
