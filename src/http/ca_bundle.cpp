#include "http/ca_bundle.hpp"

#include <fstream>

namespace ew::http {

// fixed text: its refusal
Trust trustFromEnv(const Env& env, std::span<const std::string_view> searched) {
    Trust trust{env.value("SSL_CERT_FILE"), env.value("SSL_CERT_DIR"), {}};
    if (!trust.caFile.empty() || !trust.caDir.empty() || searched.empty()) return trust;
    std::string looked;
    for (std::string_view path : searched) {
        // Readable, not merely present: a bundle the program may not open would fail every
        // handshake with a reason that hides the cause.
        if (std::ifstream(std::string(path), std::ios::binary)) {
            trust.caFile = path;
            return trust;
        }
        looked += (looked.empty() ? "" : ", ") + std::string(path);
    }
    trust.unavailable = "no CA certificates to check the server against: none readable at " +
                        looked + "; set SSL_CERT_FILE to a file of trusted certificates";
    return trust;
}

}  // namespace ew::http
