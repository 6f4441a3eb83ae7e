#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace ew {

class StatusLine;

// A snapshot of environment variables. Commands and support modules read the environment only
// through this, so tests can hand them a fake one.
class Env {
  public:
    using Map = std::map<std::string, std::string, std::less<>>;

    Env() = default;
    explicit Env(Map vars) : vars_(std::move(vars)) {}
    static Env fromProcess();

    // The variable's value, or nothing when it is not set. On Windows names match without
    // regard to case, as the system's own lookup does.
    std::optional<std::string> get(std::string_view name) const;
    // The value, or the empty text when unset.
    std::string value(std::string_view name) const { return get(name).value_or(std::string()); }
    void set(std::string name, std::string value);
    void unset(std::string_view name);
    const Map& vars() const { return vars_; }

  private:
    Map vars_;
};

// Everything a command touches of its process: the two output streams, the environment and
// the working directory. Only main() builds one from the real process.
struct Io {
    std::ostream& out;
    std::ostream& err;
    Env env;
    std::filesystem::path cwd;
    // The process's streams routed past a status line (a progress line on a terminal); only
    // main() has one, so elsewhere nothing is drawn and nothing needs flushing early.
    StatusLine* statusLine = nullptr;

    // A path as the user typed it, made absolute against `cwd` for file system calls (printed
    // paths keep the typed form).
    std::filesystem::path resolve(const std::filesystem::path& p) const {
        return p.is_absolute() || cwd.empty() ? p : cwd / p;
    }
};

}  // namespace ew
