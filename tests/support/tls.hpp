#pragma once
// TLS for tests: a self-signed certificate made on the fly and an HTTPS server using it (where
// cpp-httplib has TLS), plus listeners that misbehave at the connection level.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace ew::test {

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// A host name of no network, for tests that resolve it through a hosts file of their own.
inline constexpr const char* kTestHostName = "instance.test";

// A self-signed certificate for 127.0.0.1, localhost and kTestHostName with its key, as PEM
// files in `dir`.
struct TestCertificate {
    std::filesystem::path certFile, keyFile;
};
TestCertificate makeSelfSignedCertificate(const TempDir& dir);

// A certificate authority of its own (`authorityFile`, PEM) and a certificate it issued for
// 127.0.0.1 and localhost, as an intercepting proxy or a company's registry mirror presents:
// trusted only where the authority is named. The files go to `dir`.
struct TestAuthority {
    std::filesystem::path authorityFile;
    TestCertificate server;
};
TestAuthority makeCertificateAuthority(const TempDir& dir);

// An HTTPS server on a free 127.0.0.1 port answering every GET with `body`.
class TlsServer {
  public:
    TlsServer(const TestCertificate& cert, std::string body);
    // Answers every GET with `handler`.
    TlsServer(const TestCertificate& cert, httplib::Server::Handler handler);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string url(std::string_view host = "127.0.0.1") const;

  private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// A local HTTPS instance made of a plain one: each connection to a free 127.0.0.1 port is
// answered with TLS and its decrypted bytes pass to and from `backendPort` on 127.0.0.1.
class TlsFront {
  public:
    TlsFront(const TestCertificate& cert, int backendPort);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int port() const { return port_; }

  private:
    void pass(int client);

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    int backendPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex connectionsMutex_;
    std::vector<std::thread> connections_;
};

#endif  // CPPHTTPLIB_OPENSSL_SUPPORT

// A port on 127.0.0.1 that accepts TCP connections into its backlog and never says a word:
// a server that hangs in the TLS handshake.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

  private:
    socket_t sock_ = INVALID_SOCKET;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int unusedPort();

}  // namespace ew::test
