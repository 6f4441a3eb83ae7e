// The two readers of NAME=VALUE files: `.env` beside the command (config::loadEnvFile, and
// config::load on top of it) and the secrets file of `secrets set --env-file`
// (cmd::loadSecretsFromFile). Both split lines at "\n", trim Unicode white space, skip blank
// lines and "#" comments and split at the first "="; `.env` skips any other line and lets a
// later name win, the secrets file refuses it, refuses reserved names and removes one pair of
// quotes. What must hold for any file:
// - every name and value comes out trimmed and within one line, a name without "=";
// - the secrets reader reads one secret per assignment line, or fails naming the line that
//   made it fail; where it reads them all, `.env` holds the same names, each with the last
//   value the secrets file gave it (quotes aside);
// - a line added at the end wins over what came before, and changes nothing else;
// - the configuration takes key and URL from `.env` exactly when both are there.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cmd/secrets_set.hpp"
#include "config/config.hpp"
#include "fuzz.hpp"

namespace {

namespace fs = std::filesystem;
using ew::fuzz::Folder;
using ew::fuzz::printable;
using ew::fuzz::require;

// A new file each time, not the old one cut short: ext4 flushes a file that is truncated and
// written again to disk when it is closed, which made each run wait for the disk.
void write(const fs::path& file, std::string_view text) {
    std::error_code ec;
    fs::remove(file, ec);
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) ew::fuzz::fail("cannot write the file under test");
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) return out;
        text.remove_prefix(nl + 1);
    }
}

bool isTrimmedLine(std::string_view s) {
    return ew::trimSpace(s) == s && s.find('\n') == std::string_view::npos;
}

std::string_view withoutQuotes(std::string_view v) {
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'')) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

void checkEnv(std::string_view text, const ew::config::FileValues& env) {
    for (const auto& [name, value] : env) {
        const std::string shown = printable(name) + "=" + printable(value);
        require(isTrimmedLine(name) && isTrimmedLine(value), "an untrimmed .env entry", shown);
        require(name.find('=') == std::string::npos, "a .env name holding \"=\"", shown);
        require(name.empty() || name.front() != '#', "a .env comment read as a name", shown);
    }
    std::size_t assignments = 0;
    for (auto line : lines(text)) {
        line = ew::trimSpace(line);
        if (!line.empty() && line.front() != '#' && line.find('=') != std::string_view::npos) {
            ++assignments;
        }
    }
    require(env.size() <= assignments, "more .env names than assignment lines");
}

void checkSecrets(std::string_view text, const ew::config::FileValues& env,
                  const ew::Result<std::vector<ew::model::SecretRequest>>& secrets) {
    const auto all = lines(text);
    if (!secrets) {
        // The reason names the first line that is neither blank, a comment nor an allowed
        // assignment.
        const std::string reason = secrets.error().text();
        for (std::size_t i = 0; i < all.size(); ++i) {
            std::string_view line = ew::trimSpace(all[i]);
            if (line.empty() || line.front() == '#') continue;
            auto eq = line.find('=');
            if (eq == std::string_view::npos) {
                require(reason == "invalid format on line " + std::to_string(i + 1) + ": " +
                                      std::string(line) + " (expected NAME=VALUE)",
                        "a malformed line reported otherwise", printable(reason));
                return;
            }
            std::string_view name = ew::trimSpace(line.substr(0, eq));
            if (name.starts_with("VANTOREL_")) {
                require(reason == "cannot set secret '" + std::string(name) +
                                      "': secrets starting with 'VANTOREL_' are reserved",
                        "a reserved name reported otherwise", printable(reason));
                return;
            }
            // A secret that would reach the instance altered is refused, the value never shown.
            if (!ew::utf8::isValid(name)) {
                require(reason.starts_with("cannot set secret \"") &&
                            reason.ends_with("\": its name is not valid UTF-8"),
                        "a name that is not UTF-8 reported otherwise", printable(reason));
                return;
            }
            if (!ew::utf8::isValid(withoutQuotes(ew::trimSpace(line.substr(eq + 1))))) {
                require(reason == "cannot set secret '" + std::string(name) +
                                      "': its value is not valid UTF-8",
                        "a value that is not UTF-8 reported otherwise", printable(reason));
                return;
            }
        }
        ew::fuzz::fail("the secrets file refused without a line to blame", printable(reason));
    }
    std::size_t assignments = 0;
    for (auto line : all) {
        line = ew::trimSpace(line);
        if (!line.empty() && line.front() != '#') ++assignments;
    }
    require(
        secrets->size() == assignments, "not one secret per assignment line",
        std::to_string(secrets->size()) + " secrets, " + std::to_string(assignments) + " lines");
    std::map<std::string, std::string> last;
    for (const auto& s : *secrets) {
        const std::string shown = printable(s.name) + "=" + printable(s.value);
        require(isTrimmedLine(s.name) && s.value.find('\n') == std::string::npos,
                "an untrimmed secret", shown);
        require(s.name.find('=') == std::string::npos && !s.name.starts_with("VANTOREL_"),
                "a secret name that the file may not give", shown);
        last[s.name] = s.value;
    }
    require(last.size() == env.size(), "the readers see different names");
    for (const auto& [name, value] : last) {
        auto it = env.find(name);
        require(it != env.end() && withoutQuotes(it->second) == value,
                "the readers see different values", printable(name));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder("ew-fuzz-env");
    std::string_view text = ew::fuzz::asText(data, size);
    const fs::path file = folder.path() / ".env";
    write(file, text);

    const auto env = ew::config::loadEnvFile(file);
    checkEnv(text, env);

    std::ostringstream out, err;
    ew::Io io{out, err, ew::Env(), folder.path()};
    checkSecrets(text, env, ew::cmd::loadSecretsFromFile(".env", io));

    auto config = ew::config::load("", "", io);
    auto key = env.find("VANTOREL_API_KEY");
    auto url = env.find("VANTOREL_API_URL");
    const bool both =
        key != env.end() && !key->second.empty() && url != env.end() && !url->second.empty();
    require(config.ok() == both, "the configuration read otherwise than .env holds it");
    if (config) {
        require(config->apiKey == key->second && config->apiUrl == url->second,
                "the configuration took other values than .env holds");
    }

    // A line added at the end wins, and leaves every other name as it was.
    write(file, std::string(text) + "\nEW_FUZZ_ADDED = last ");
    auto added = ew::config::loadEnvFile(file);
    auto it = added.find("EW_FUZZ_ADDED");
    require(it != added.end() && it->second == "last", "a last line that does not win");
    added.erase(it);
    auto before = env;
    before.erase("EW_FUZZ_ADDED");
    require(added == before, "a last line that changes other names");
    return 0;
}
