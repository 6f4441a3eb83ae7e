// The whole command line, run in-process (cmd::execute) with captured output, an empty
// environment but for proxies at a closed local port (so every request fails at once and
// nothing leaves the machine) and retries turned off (a failed read would otherwise wait
// seconds before it is sent again), and an empty working folder. The input is the arguments,
// separated by NUL bytes. What must hold for any command line:
// - the exit status is 0 or 1, and a 1 comes with something said about it;
// - nothing is written to the working folder;
// - running the same line again prints the same and ends the same: no state survives a run.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "cmd/root.hpp"
#include "fuzz.hpp"

namespace {

namespace fs = std::filesystem;
using ew::fuzz::Folder;
using ew::fuzz::printable;
using ew::fuzz::require;

bool containsFolded(std::string_view text, std::string_view lowerNeedle) {
    for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < lowerNeedle.size() && match; ++k) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            match = c == lowerNeedle[k];
        }
        if (match) return true;
    }
    return false;
}

// Lines the target leaves alone: ones that could reach a server on this machine (loopback
// hosts go around the proxy), or a file outside the working folder (an absolute path, or one
// climbing out of the folder, could name a device that never ends).
bool staysInside(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        for (std::string_view local : {"localhost", "::1", "127."}) {
            if (containsFolded(arg, local)) return false;
        }
        if (arg.find("..") != std::string::npos) return false;
        std::string_view beforeUrl = std::string_view(arg).substr(0, arg.find("://"));
        if (beforeUrl.find_first_of("/\\") != std::string_view::npos) return false;
    }
    return true;
}

struct Run {
    int status;
    std::string out, err;
};

Run run(const std::vector<std::string>& args, const fs::path& cwd) {
    static const ew::Env kEnv(ew::Env::Map{{"HTTP_PROXY", "http://127.0.0.1:9"},
                                           {"HTTPS_PROXY", "http://127.0.0.1:9"},
                                           {"EDGEWARDEN_RETRIES", "0"}});
    std::ostringstream out, err;
    ew::Io io{out, err, kEnv, cwd};
    int status = ew::cmd::execute(args, io);
    return {status, out.str(), err.str()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder("ew-fuzz-cli");
    std::string_view text = ew::fuzz::asText(data, size);
    std::vector<std::string> args;
    for (;;) {
        auto nul = text.find('\0');
        args.emplace_back(text.substr(0, nul));
        if (nul == std::string_view::npos) break;
        text.remove_prefix(nul + 1);
    }
    if (size == 0) args.clear();
    if (!staysInside(args)) return 0;

    std::string line;
    for (const auto& a : args) line += printable(a, 80) + " ";

    const Run first = run(args, folder.path());
    require(first.status == 0 || first.status == 1, "an exit status other than 0 or 1",
            line + "-> " + std::to_string(first.status));
    require(first.status == 0 || !first.out.empty() || !first.err.empty(),
            "a failure that says nothing", line);
    require(fs::is_empty(folder.path()), "a command line that wrote into its folder", line);

    const Run second = run(args, folder.path());
    require(second.status == first.status && second.out == first.out && second.err == first.err,
            "the same command line runs otherwise the second time",
            line + "\nfirst:  " + printable(first.out + first.err) +
                "\nsecond: " + printable(second.out + second.err));
    return 0;
}
