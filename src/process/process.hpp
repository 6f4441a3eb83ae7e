#pragma once
// Child processes and temporary files: the little of the operating system that running an
// external program on in-memory data needs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"

namespace ew::process {

// Looks `name` up in the directories of the environment's PATH, in order. The first match
// wins; when that match was found through a relative entry (the empty entry and "." are the
// current directory), it is refused rather than run, because a directory the user happens to
// stand in must not decide which program we start. `cwd` is the directory relative entries
// are seen from (empty: the process's own). Error texts begin `exec: "<name>": `.
Result<std::filesystem::path> lookPath(std::string_view name, const Env& env,
                                       const std::filesystem::path& cwd = {});

inline constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

struct Command {
    std::filesystem::path program;  // absolute, as lookPath gives it
    std::vector<std::string> args;  // after the program name
    const Env* env = nullptr;       // the child's whole environment; null: ours
    std::filesystem::path cwd;      // the child's working directory; empty: ours
    // Standard output beyond this many bytes ends the child, and run() fails: what it was to
    // deliver can no longer be trusted whole, and holding more is what the cap prevents.
    std::size_t maxOutput = kUnlimited;
    // Standard error beyond this many bytes is read and dropped (Outcome::errTruncated), so a
    // chatty child neither stalls nor makes us grow; diagnostics are worth their start only.
    std::size_t maxErrorOutput = kUnlimited;
};

// How a child ended and everything it wrote.
struct Outcome {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
    bool errTruncated = false;  // standard error went on past Command::maxErrorOutput

    bool success() const { return exitCode == 0; }
    // "exit status N", or "signal: <name>" for a child a signal ended.
    std::string describe() const;
};

// Starts the command, feeds `input` to its standard input while draining its standard output
// and error, and waits for it to exit. Neither side can stall the other on a full pipe, however
// large the input or the outputs are. A child that exits without reading all of its input is
// no failure. The error is set only when the child could not be started or its output could
// not be collected (more than Command::maxOutput included); a non-zero exit is an ordinary
// Outcome. Safe to call from several threads at once; the child is ended by abandonAll().
Result<Outcome> run(const Command& command, std::string_view input);

// For a process that was interrupted and is about to end: ends every child run() is waiting
// for and removes every TempFile and PrivateDir still held, from whichever thread calls it.
// Afterwards no child starts and no temporary path is made any more (those calls wait for
// the end of the process), so nothing is left behind that appears after the clean-up.
void abandonAll();

// The system's directory for temporary files: TMPDIR when set and not empty, else /tmp.
std::filesystem::path tempDir(const Env& env);

// A file created for this process alone. Destruction closes it and then removes it, so that
// no way out of the caller leaves it behind.
class TempFile {
  public:
    TempFile() = default;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    Status write(std::string_view data);
    // Closing twice is harmless; failures are not reported because nothing could be done.
    void close();

  private:
    friend Result<TempFile> createTempFile(const std::filesystem::path&, std::string_view,
                                           std::string_view, const std::function<std::uint32_t()>&);
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void release();

    int fd_ = -1;
    std::filesystem::path path_;
};

// A directory made for this process alone (only its owner may enter it), removed with
// everything below it on destruction, so a program can keep its working files where no other
// user can put or change anything.
class PrivateDir {
  public:
    PrivateDir() = default;
    PrivateDir(PrivateDir&& other) noexcept;
    PrivateDir& operator=(PrivateDir&& other) noexcept;
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    ~PrivateDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    friend Result<PrivateDir> createPrivateDir(const std::filesystem::path&, std::string_view,
                                               const std::function<std::uint32_t()>&);
    explicit PrivateDir(std::filesystem::path path) : path_(std::move(path)) {}
    void release();

    std::filesystem::path path_;
};

inline constexpr int kTempFileAttempts = 10000;

// Creates `dir`/<prefix><n><suffix> exclusively with owner-only read and write permission,
// where n is the decimal form of a random unsigned 32-bit number. A name that exists already
// makes it draw a new number, up to kTempFileAttempts times. `draw` supplies the numbers
// (tests pass their own); by default they come from a generator seeded by the system.
Result<TempFile> createTempFile(const std::filesystem::path& dir, std::string_view prefix,
                                std::string_view suffix,
                                const std::function<std::uint32_t()>& draw = {});

// Creates `dir`/<prefix><n> as a directory with owner-only access (on Windows it inherits the
// user's temporary directory's protection), n drawn as for createTempFile.
Result<PrivateDir> createPrivateDir(const std::filesystem::path& dir, std::string_view prefix,
                                    const std::function<std::uint32_t()>& draw = {});

}  // namespace ew::process
