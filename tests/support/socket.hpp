/*
 * Thin wrappers that let the test helpers poll, receive, send, close and tune a socket with one
 * call on both POSIX and Winsock, hiding the differing headers, constants and length types.
 */
#pragma once
// The few socket calls the test helpers make themselves, for POSIX and Winsock alike.

#include <httplib.h>  // brings winsock2.h and ws2tcpip.h on Windows

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace ew::test::sock {

// Gives true only when poll reports the socket ready for `events` within timeoutMs. A timeout and
// an error both give false.
inline bool wait(socket_t s, short events, int timeoutMs) {
#ifdef _WIN32
    WSAPOLLFD p{s, events, 0};
    return ::WSAPoll(&p, 1, timeoutMs) > 0;
#else
    pollfd p{s, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
#endif
}

inline long receive(socket_t s, char* buf, std::size_t size) {
    return static_cast<long>(::recv(s, buf, static_cast<int>(size), 0));
}

inline long sendAll(socket_t s, const char* buf, std::size_t size) {
#ifdef _WIN32
    return static_cast<long>(::send(s, buf, static_cast<int>(size), 0));
#else
    // With MSG_NOSIGNAL, writing to a peer that has hung up returns an error instead of raising
    // SIGPIPE.
    return static_cast<long>(::send(s, buf, size, MSG_NOSIGNAL));
#endif
}

inline void closeSocket(socket_t s) {
#ifdef _WIN32
    ::shutdown(s, SD_BOTH);
    ::closesocket(s);
#else
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
#endif
}

inline void shutdownBoth(socket_t s) {
#ifdef _WIN32
    ::shutdown(s, SD_BOTH);
#else
    ::shutdown(s, SHUT_RDWR);
#endif
}

inline void noDelay(socket_t s) {
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
}

}  // namespace ew::test::sock
