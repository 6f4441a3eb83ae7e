#pragma once
// Internal to the HTTP client: which certificates HTTPS connections trust. A libcurl of the
// system knows where its distribution keeps them; the libcurl that the static Linux programs
// carry knows no place, so those programs look for the bundle themselves.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/io.hpp"

namespace ew::http {

// Where the major Linux distributions keep their PEM bundle of trusted certificates: Debian and
// its derivatives, Fedora and RHEL, openSUSE, RHEL's extracted store, Alpine and the BSDs'
// layout, and older RHEL. The first readable one wins.
inline constexpr std::array<std::string_view, 6> kCaBundlePaths = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
    "/etc/pki/tls/cacert.pem",
};

// The certificates a client trusts. Empty file and directory: libcurl's own default.
struct Trust {
    std::string caFile;
    std::string caDir;
    // Set when no certificates can be trusted: why, as the reason of every HTTPS request.
    std::string unavailable;
};

// SSL_CERT_FILE and SSL_CERT_DIR when either is set; otherwise the first readable file of
// `searched`, an empty `searched` leaving the choice to libcurl. When none of `searched` can be
// read, `unavailable` names every place looked at and SSL_CERT_FILE: a connection is never made
// without checking the server's certificate.
Trust trustFromEnv(const Env& env, std::span<const std::string_view> searched);

}  // namespace ew::http
