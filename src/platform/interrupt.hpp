#pragma once

namespace ew::platform {

// Makes a request to stop — SIGINT, SIGTERM or SIGHUP, or on Windows the console's Ctrl-C,
// Ctrl-Break and close events — run `cleanUp` on a thread of its own and then end the process
// the way such a request conventionally ends it: on POSIX systems by the same signal with its
// default action (a shell reports 130, 143 or 129), on Windows with STATUS_CONTROL_C_EXIT. A
// signal that was ignored when the program started stays ignored, as `nohup` means it to be.
//
// `cleanUp` runs as ordinary code, not in a signal handler, while the other threads go on; it
// must make sure nothing it removes can be made again afterwards. Call this first thing in
// main, before any other thread starts: the POSIX signals stay blocked in every thread but the
// one that waits for them.
void stopOnInterrupt(void (*cleanUp)());

}  // namespace ew::platform
