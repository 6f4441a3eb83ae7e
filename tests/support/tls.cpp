#include "support/tls.hpp"

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

#include <array>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "support/socket.hpp"

namespace ew::test {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test helper: ") + what);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Giving the context the certificate as both subject and issuer lets values such as the
// alternative-name list be parsed against it. X509_add_ext stores a copy, so the temporary
// extension is freed here.
void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// `write` is one of OpenSSL's PEM writers, which return 1 on success. The file is closed before
// the result is checked, so a failure does not leave it open.
void writePem(const std::filesystem::path& path, auto write) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "open");
    bool ok = write(f) == 1;
    std::fclose(f);
    check(ok, "write");
}

#endif

// Binding port 0 lets the system choose a free port, and getsockname then reads the chosen number
// back into `port`.
socket_t boundSocket(int& port) {
    socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
    check(s != INVALID_SOCKET, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    check(::bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0, "bind");
    check(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0, "getsockname");
    port = ntohs(addr.sin_port);
    return s;
}

}  // namespace

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
namespace {

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

// A certificate of `subjectKey`, signed by `issuerKey` in the name of `issuer` (in its own name
// when `issuer` is null: self-signed).
CertPtr issue(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
              long serial, const char* basicConstraints, const char* altNames) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer, the certificate names itself as issuer. With one, the issuer's subject is
    // copied so that chain verification can match it.
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    addExtension(cert.get(), NID_basic_constraints, basicConstraints);
    if (altNames != nullptr) addExtension(cert.get(), NID_subject_alt_name, altNames);
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

TestCertificate writeCertificate(const TempDir& dir, std::string_view stem, X509* cert,
                                 EVP_PKEY* key) {
    TestCertificate out{dir / (std::string(stem) + "cert.pem"),
                        dir / (std::string(stem) + "key.pem")};
    writePem(out.certFile, [&](FILE* f) { return PEM_write_X509(f, cert); });
    writePem(out.keyFile, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    return out;
}

constexpr const char* kServerNames = "IP:127.0.0.1,DNS:localhost,DNS:instance.test";

}  // namespace

TestCertificate makeSelfSignedCertificate(const TempDir& dir) {
    KeyPtr key = newKey();
    // The self-signed certificate is its own authority (CA:TRUE) and also carries the server
    // names, so a client that trusts this one file can verify the host too.
    CertPtr cert =
        issue(key.get(), "test server", nullptr, key.get(), 1, "critical,CA:TRUE", kServerNames);
    return writeCertificate(dir, "", cert.get(), key.get());
}

TestAuthority makeCertificateAuthority(const TempDir& dir) {
    KeyPtr authorityKey = newKey();
    CertPtr authority = issue(authorityKey.get(), "test authority", nullptr, authorityKey.get(), 1,
                              "critical,CA:TRUE", nullptr);
    KeyPtr serverKey = newKey();
    CertPtr server = issue(serverKey.get(), "test server", authority.get(), authorityKey.get(), 2,
                           "critical,CA:FALSE", kServerNames);
    // The authority's key is written beside its certificate, but only the certificate path goes
    // into the result. The server certificate and key use the server- prefix.
    return {writeCertificate(dir, "authority-", authority.get(), authorityKey.get()).certFile,
            writeCertificate(dir, "server-", server.get(), serverKey.get())};
}

TlsServer::TlsServer(const TestCertificate& cert, std::string body)
    : TlsServer(cert, [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
          res.set_content(body, "text/plain");
      }) {}

TlsServer::TlsServer(const TestCertificate& cert, httplib::Server::Handler handler)
    : server_(std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str())) {
    check(server_->is_valid(), "server");
    // One request per connection, so stopping never waits for an idle keep-alive connection.
    server_->set_keep_alive_max_count(1);
    server_->Get(".*", std::move(handler));
    port_ = server_->bind_to_any_port("127.0.0.1");
    check(port_ > 0, "bind");
    // listen_after_bind blocks until stop, so it runs on thread_. The port was already bound
    // above, so url works before the loop starts.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the loop runs; a server dropped at once would never end.
    while (!server_->is_running()) std::this_thread::yield();
}

TlsServer::~TlsServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TlsServer::url(std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_);
}

TlsFront::TlsFront(const TestCertificate& cert, int backendPort) : backendPort_(backendPort) {
    // A client that hangs up mid-answer must end its connection, not the test program.
    std::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    check(ctx_ != nullptr, "TLS context");
    check(SSL_CTX_use_certificate_chain_file(ctx_, cert.certFile.c_str()) == 1, "certificate");
    check(SSL_CTX_use_PrivateKey_file(ctx_, cert.keyFile.c_str(), SSL_FILETYPE_PEM) == 1, "key");
    listener_ = boundSocket(port_);
    check(::listen(listener_, 16) == 0, "listen");
    // Polling with a 100 ms timeout lets the acceptor notice stopping_ within about that time.
    // Each accepted connection gets its own thread, kept in connections_ for the destructor to
    // join.
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard lock(connectionsMutex_);
            connections_.emplace_back([this, client] { pass(client); });
        }
    });
}

// The order matters. The flag ends the acceptor and every pass loop within one poll timeout. The
// acceptor is joined first so connections_ stops growing, and every connection thread is joined
// before the shared context is freed.
TlsFront::~TlsFront() {
    stopping_ = true;
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
}

// Relays one connection: it completes the handshake, connects to the backend, then copies bytes
// both ways until a side closes or fails or the front stops. One buffer serves both directions
// because each read is fully written before the next.
void TlsFront::pass(int client) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, client);
    int backend = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
    // If the handshake fails, short-circuiting skips the connect and the loop never runs. Both
    // sockets are still closed at the end.
    bool open = SSL_accept(ssl) == 1 &&
                ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    std::array<char, 16384> buf;
    auto sendAll = [](auto write, const char* data, int n) {
        for (int done = 0; done < n;) {
            int w = write(data + done, n - done);
            if (w <= 0) return false;
            done += w;
        }
        return true;
    };
    while (open && !stopping_) {
        pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        // Bytes already decrypted wait inside OpenSSL, where poll does not see them.
        if (SSL_pending(ssl) == 0 && ::poll(p, 2, 100) <= 0) continue;
        if (SSL_pending(ssl) > 0 || p[0].revents != 0) {
            int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
            open = n > 0 && sendAll(
                                [&](const char* d, int len) {
                                    return static_cast<int>(::send(backend, d, len, MSG_NOSIGNAL));
                                },
                                buf.data(), n);
        }
        // When pending bytes caused poll to be skipped, p[1].revents still holds the zero it was
        // built with, so the backend is read only after a real poll.
        if (open && p[1].revents != 0) {
            int n = static_cast<int>(::recv(backend, buf.data(), buf.size(), 0));
            open = n > 0 && sendAll([&](const char* d, int len) { return SSL_write(ssl, d, len); },
                                    buf.data(), n);
        }
    }
    SSL_free(ssl);
    ::close(backend);
    ::close(client);
}

#endif

// A backlog of 16 lets the kernel complete TCP handshakes on its own. Nothing ever accepts, so
// clients connect and then wait for bytes that never come.
SilentListener::SilentListener() {
    sock_ = boundSocket(port_);
    check(::listen(sock_, 16) == 0, "listen");
}

SilentListener::~SilentListener() {
    ::close(sock_);
}

// Binds a free port and closes it at once, returning a number with no listener when the call
// returns.
int unusedPort() {
    int port = 0;
    sock::closeSocket(boundSocket(port));
    return port;
}

}  // namespace ew::test
