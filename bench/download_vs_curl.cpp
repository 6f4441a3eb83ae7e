// `edgewarden download` (native reader) against `curl --compressed -o` of the same body followed
// by `tar -xf` of the same tree, from a local server that holds the encoded bodies in memory:
// a function of 320 files and 3 MB of text, a small one of 3 files and a large one of 50 MB,
// each Brotli- and gzip-encoded. The contenders alternate, each run a fresh process; the table
// gives the median wall time, processor time and peak resident size (curl + tar: the sums of
// the times, the larger peak), and the ratios to curl + tar.
//
//   bench_download_vs_curl
//   EW_BENCH_PROGRAMS=old/edgewarden:build/edgewarden bench_download_vs_curl

#include <brotli/encode.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bundle_writer.hpp"
#include "loopback.hpp"
#include "measure.hpp"

namespace {
namespace fs = std::filesystem;
using namespace ew::bench;

// `files` TypeScript-like modules of `bytes` in all below src/, in folders of ten, written
// to `dir` and packed as a bundle with SHA-256 digests (the platform's layout).
std::string makeFunction(const fs::path& dir, int files, std::size_t bytes) {
    Modules modules;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < files; ++i) {
        std::string src;
        const std::size_t want = bytes / files;
        while (src.size() < want) {
            src += "export const value" + std::to_string(next() % 1000) + " = \"" +
                   std::to_string(next() % 100000) + "\"; // a comment\n";
        }
        std::string name = "src/group" + std::to_string(i / 10) + "/part" + std::to_string(i % 3) +
                           "/module_" + std::to_string(i) + ".ts";
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << src;
        modules.emplace_back("/" + name, std::move(src));
    }
    return packBundle(modules);
}

std::string brotli(const std::string& in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
    std::size_t n = out.size();
    BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                          reinterpret_cast<const uint8_t*>(in.data()), &n,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

std::string gzip(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Body {
    std::string encoding, bytes;
};

}  // namespace

int main() {
    const auto programs = programsUnderTest();
    std::string tmpl = (fs::temp_directory_path() / "ew-download-vs-curl-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 2;
    const fs::path work = tmpl;

    struct Case {
        std::string name;
        int files;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"small", 3, 3 << 10}, {"320 files", 320, 3 << 20}, {"large", 320, 50 << 20}};
    std::map<std::string, Body> bodies;  // by slug
    std::map<std::string, std::size_t> decoded;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const fs::path tree = work / ("tree" + std::to_string(c));
        std::string bundle = makeFunction(tree, cases[c].files, cases[c].bytes);
        const std::vector<std::string> tar{
            "tar", "-cf",         (work / ("tree" + std::to_string(c) + ".tar")).string(),
            "-C",  tree.string(), "src"};
        if (!runChild(tar, work).ok) return 2;
        fs::remove_all(tree);
        const std::string slug = "case" + std::to_string(c);
        bodies[slug + "-br"] = {"br", brotli(bundle)};
        bodies[slug + "-gzip"] = {"gzip", gzip(bundle)};
        decoded[slug] = bundle.size();
    }

    LoopbackListener listener;
    if (!listener.ok()) return 2;
    const std::string url = listener.url();
    // One answer per connection: the body of the slug in the path, as it is encoded.
    std::thread server([&] {
        for (int fd; (fd = listener.accept()) >= 0; ::close(fd)) {
            const std::string request = readRequestHead(fd);
            const Body* body = nullptr;
            for (const auto& [slug, b] : bodies) {
                if (request.find("/functions/" + slug + "/body ") != std::string::npos) body = &b;
            }
            if (body == nullptr) {
                sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            } else {
                sendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Encoding: " +
                            body->encoding + "\r\nContent-Length: " +
                            std::to_string(body->bytes.size()) + "\r\n\r\n") &&
                    sendAll(fd, body->bytes);
            }
        }
    });

    const std::vector<std::string> env{"VANTOREL_API_KEY=bench", "VANTOREL_API_URL=" + url,
                                       "EDGEWARDEN_ESZIP_READER=native"};
    int status = 0;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        for (std::string encoding : {"br", "gzip"}) {
            const std::string slug = "case" + std::to_string(c) + "-" + encoding;
            const fs::path out = work / "out";
            const fs::path tarball = work / ("tree" + std::to_string(c) + ".tar");
            const int runs = cases[c].bytes > (8 << 20) ? 5 : 11;
            std::vector<std::vector<Run>> got(programs.size() + 1);
            for (int r = 0; r <= runs; ++r) {
                for (std::size_t p = 0; p <= programs.size(); ++p) {
                    fs::remove_all(out);
                    fs::create_directories(out);
                    Run one;
                    if (p == 0) {
                        Run fetch = runChild(
                            {"curl", "-sS", "-f", "--compressed", "-o", (out / "body").string(),
                             url + "/api/edge-api/v1/projects/default/functions/" + slug + "/body"},
                            out);
                        Run unpack = runChild({"tar", "-xf", tarball.string()}, out);
                        one = {fetch.ok && unpack.ok, fetch.wall + unpack.wall,
                               fetch.cpu + unpack.cpu, std::max(fetch.peakMiB, unpack.peakMiB)};
                    } else {
                        one = runChild({programs[p - 1], "download", "-s", slug, "-o", "."}, out,
                                       env);
                    }
                    if (!one.ok) {
                        std::fprintf(stderr, "%s: run failed: %s\n", slug.c_str(),
                                     p == 0 ? "curl + tar" : programs[p - 1].c_str());
                        status = 1;
                    }
                    if (r > 0) got[p].push_back(one);  // the first round only warms up
                }
            }
            std::printf("download, %s (%d files, %.1f MiB decoded, %.2f MiB %s), median of %d\n",
                        cases[c].name.c_str(), cases[c].files,
                        static_cast<double>(decoded["case" + std::to_string(c)]) / (1 << 20),
                        static_cast<double>(bodies[slug].bytes.size()) / (1 << 20),
                        encoding.c_str(), runs);
            std::printf("  %-34s %10s %10s %12s\n", "", "wall", "CPU", "peak");
            const Summary base = summarise(got[0]);
            printRow("curl --compressed + tar -xf", base, base);
            for (std::size_t p = 0; p < programs.size(); ++p) {
                printRow(programs[p], summarise(got[p + 1]), base);
            }
            std::fflush(stdout);
        }
    }
    listener.stop();
    server.join();
    fs::remove_all(work);
    return status;
}
