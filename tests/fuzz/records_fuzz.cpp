// The JSON an instance answers with: the function list, the secret list and any document the
// response printer shows (json::parse, json::write, model::decode*), and the JSON we send back
// (model::encode*, json::quote). What must hold for any text:
// - a document that parses is written in a form that parses to a document written the same
//   way (compact and indented alike);
// - records decoded from it, written with the same keys, decode to the same records, and the
//   records we send read back as the values they were made from;
// - any bytes quoted form one JSON string, HTML-safe, that reads back as those bytes (invalid
//   UTF-8 as U+FFFD, one per byte).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "fuzz.hpp"
#include "json/json.hpp"
#include "model/model.hpp"

namespace {

using ew::fuzz::printable;
using ew::fuzz::require;
using ew::model::Function;
using ew::model::SecretResponse;

// The keys of the instance's records, as its documentation gives them: a writer of our own
// for what the program only reads.
constexpr ew::json::Field<Function> kFunctionFields[] = {
    {"id", &Function::id},
    {"slug", &Function::slug},
    {"name", &Function::name},
    {"status", &Function::status},
    {"version", &Function::version},
    {"created_at", &Function::createdAt},
    {"updated_at", &Function::updatedAt},
    {"verify_jwt", &Function::verifyJwt},
    {"import_map", &Function::importMap},
    {"entrypoint_path", &Function::entrypointPath},
    {"import_map_path", &Function::importMapPath},
    {"ezbr_sha256", &Function::ezbrSha256},
};
constexpr ew::json::Record<Function> kFunction{"Function", kFunctionFields};

constexpr ew::json::Field<SecretResponse> kSecretFields[] = {
    {"name", &SecretResponse::name},
    {"value", &SecretResponse::value},
    {"updated_at", &SecretResponse::updatedAt},
};
constexpr ew::json::Record<SecretResponse> kSecret{"SecretResponse", kSecretFields};

bool same(const Function& a, const Function& b) {
    return a.id == b.id && a.slug == b.slug && a.name == b.name && a.status == b.status &&
           a.version == b.version && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.verifyJwt == b.verifyJwt && a.importMap == b.importMap &&
           a.entrypointPath == b.entrypointPath && a.importMapPath == b.importMapPath &&
           a.ezbrSha256 == b.ezbrSha256;
}

void checkDocument(std::string_view text) {
    auto doc = ew::json::parse(text);
    if (!doc) return;
    const std::string compact = ew::json::write(*doc);
    auto again = ew::json::parse(compact);
    require(again.ok(), "a written document does not parse",
            printable(compact) + ": " + (again ? "" : again.error().text()));
    const std::string twice = ew::json::write(*again);
    require(twice == compact, "a written document is written otherwise when read back",
            printable(compact) + " then " + printable(twice));

    const std::string indented = ew::json::write(*doc, "  ");
    auto fromIndented = ew::json::parse(indented);
    require(fromIndented && ew::json::write(*fromIndented) == compact,
            "the indented form reads back as another document", printable(indented));
}

void checkFunctions(std::string_view text) {
    auto functions = ew::model::decodeFunctionList(text);
    if (!functions) return;
    const std::string written = ew::json::encodeArray(*functions, kFunction);
    auto back = ew::model::decodeFunctionList(written);
    require(back.ok(), "written functions do not decode", [&] { return printable(written); });
    require(back->size() == functions->size(), "written functions decode to another count",
            [&] { return printable(written); });
    for (std::size_t i = 0; i < functions->size(); ++i) {
        require(same((*functions)[i], (*back)[i]), "a written function decodes otherwise",
                [&] { return printable(written); });
    }

    auto slugs = ew::model::decodeFunctionSlugs(text);
    require(slugs.ok() && slugs->size() == functions->size(),
            "the slugs of a function list that decodes do not");
    for (std::size_t i = 0; i < functions->size(); ++i) {
        require((*slugs)[i] == (*functions)[i].slug, "a slug read otherwise than its function's",
                [&] { return printable((*slugs)[i]) + " vs " + printable((*functions)[i].slug); });
    }

    // What deploy sends, made from the fields that a listed function shares with it.
    for (const auto& f : *functions) {
        const std::string meta = ew::model::encodeDeployMetadata(
            {.entrypointPath = f.entrypointPath, .name = f.name, .verifyJwt = f.verifyJwt});
        auto parsed = ew::json::parse(meta);
        require(
            parsed && parsed->kind == ew::json::Value::Kind::Object && parsed->object.size() == 3,
            "deploy metadata is not an object of three members", [&] { return printable(meta); });
        const auto& m = parsed->object;
        require(m[0].key == "entrypoint_path" && m[0].value.text == f.entrypointPath &&
                    m[1].key == "name" && m[1].value.text == f.name && m[2].key == "verify_jwt" &&
                    m[2].value.kind == ew::json::Value::Kind::Bool &&
                    m[2].value.boolean == f.verifyJwt,
                "deploy metadata reads back otherwise", [&] { return printable(meta); });
    }
}

void checkSecrets(std::string_view text) {
    auto secrets = ew::model::decodeSecretList(text);
    if (!secrets) return;
    const std::string written = ew::json::encodeArray(*secrets, kSecret);
    auto back = ew::model::decodeSecretList(written);
    require(back && back->size() == secrets->size(), "written secrets do not decode",
            [&] { return printable(written); });
    for (std::size_t i = 0; i < secrets->size(); ++i) {
        const auto& a = (*secrets)[i];
        const auto& b = (*back)[i];
        require(a.name == b.name && a.value == b.value && a.updatedAt == b.updatedAt,
                "a written secret decodes otherwise", [&] { return printable(written); });
    }

    // What `secrets set` and `secrets unset` send, made of the listed names and values.
    std::vector<ew::model::SecretRequest> requests;
    std::vector<std::string> names;
    for (const auto& s : *secrets) {
        requests.push_back({s.name, s.value});
        names.push_back(s.name);
    }
    const std::string sent = ew::model::encodeSecretRequests(requests);
    auto read = ew::model::decodeSecretList(sent);
    require(read && read->size() == requests.size(), "sent secrets do not read back",
            [&] { return printable(sent); });
    for (std::size_t i = 0; i < requests.size(); ++i) {
        require((*read)[i].name == requests[i].name && (*read)[i].value == requests[i].value,
                "a sent secret reads back otherwise", [&] { return printable(sent); });
    }
    const std::string namesSent = ew::json::encodeStrings(names);
    auto namesRead = ew::json::parse(namesSent);
    require(namesRead && namesRead->kind == ew::json::Value::Kind::Array &&
                namesRead->array.size() == names.size(),
            "sent names do not read back as a list", [&] { return printable(namesSent); });
    for (std::size_t i = 0; i < names.size(); ++i) {
        require(namesRead->array[i].text == names[i], "a sent name reads back otherwise",
                [&] { return printable(namesSent); });
    }
}

// `bytes` with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string replacingInvalidBytes(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        std::size_t n = ew::utf8::decode(bytes, i, c);
        if (n == 0) {
            ew::utf8::append(out, ew::utf8::kReplacement);
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

void checkQuote(std::string_view bytes) {
    const std::string quoted = ew::json::quoted(bytes);
    const std::string shown = printable(bytes) + " -> " + printable(quoted);
    require(ew::utf8::isValid(quoted), "a quoted text that is not UTF-8", shown);
    for (std::string_view unsafe : {"<", ">", "&", "\u2028", "\u2029"}) {
        require(quoted.find(unsafe) == std::string::npos, "a quoted text that is not HTML-safe",
                shown);
    }
    auto parsed = ew::json::parse(quoted);
    require(parsed && parsed->kind == ew::json::Value::Kind::String,
            "a quoted text is not a JSON string", shown);
    require(parsed->text == replacingInvalidBytes(bytes), "a quoted text reads back otherwise",
            shown + " -> " + printable(parsed->text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = ew::fuzz::asText(data, size);
    checkDocument(text);
    checkFunctions(text);
    checkSecrets(text);
    checkQuote(text);
    return 0;
}
