#include "platform/random.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

namespace ew::platform {

#ifdef _WIN32

// fixed text: its errors
Result<std::string> secureRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                      static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        return Error("system random source failed (status " + std::to_string(status) + ")");
    }
    return out;
}

#else

namespace {

// For kernels older than getrandom(2).
// fixed text: its errors
Status readUrandom(char* p, std::size_t n) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(std::string("open /dev/urandom: ") + std::strerror(errno));
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            int err = got < 0 ? errno : EIO;
            ::close(fd);
            return Error(std::string("read /dev/urandom: ") + std::strerror(err));
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    ::close(fd);
    return Ok{};
}

}  // namespace

// fixed text: its errors
Result<std::string> secureRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    char* p = out.data();
    std::size_t left = n;
    while (left > 0) {
        ssize_t got = ::getrandom(p, left, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == ENOSYS) {
            if (Status s = readUrandom(p, left); !s) return s.error();
            break;
        }
        if (got < 0) return Error(std::string("getrandom: ") + std::strerror(errno));
        p += got;
        left -= static_cast<std::size_t>(got);
    }
    return out;
}

#endif

}  // namespace ew::platform
