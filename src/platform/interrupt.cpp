#include "platform/interrupt.hpp"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#endif

namespace ew::platform {

#ifdef _WIN32
namespace {

std::atomic<void (*)()> onStop{nullptr};

// The system runs this on a thread it makes for the event, so ordinary code may run here.
BOOL WINAPI consoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (auto cleanUp = onStop.load()) cleanUp();
            // What the system's default handler makes a console program return.
            ExitProcess(STATUS_CONTROL_C_EXIT);
        default:
            return FALSE;
    }
}

}  // namespace

void stopOnInterrupt(void (*cleanUp)()) {
    onStop.store(cleanUp);
    SetConsoleCtrlHandler(consoleEvent, TRUE);
}

#else

void stopOnInterrupt(void (*cleanUp)()) {
    // Blocked here and waited for by one thread instead of caught by a handler: the clean-up
    // can then take locks and free memory, which no code interrupted at a random point could.
    sigset_t watched;
    sigemptyset(&watched);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&watched, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    std::thread([watched, cleanUp] {
        int sig = 0;
        while (::sigwait(&watched, &sig) != 0) {
        }
        cleanUp();
        // Ended by the signal itself, so a shell sees what it asked for and, in a loop, stops
        // too; should the signal somehow not end us, the status it would have given.
        ::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(sig);
        ::_exit(128 + sig);
    }).detach();
}

#endif

}  // namespace ew::platform
