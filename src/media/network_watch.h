// The stall watch of network inputs: a read that waits on the network for longer than the
// timeout gives up instead of hanging the run. Opens nothing and reads nothing itself.
#pragma once

#include <chrono>

struct AVFormatContext;

// How long a network input may go without a byte before its read fails (15 s, the update
// check's figure). Process-wide; a test makes it short.
std::chrono::milliseconds NetworkTimeout();
void SetNetworkTimeout(std::chrono::milliseconds timeout);

class TNetworkWatch;

// Makes `ctx`'s interrupt callback the stall watch, unless the caller set a callback of its
// own (that one then decides). Returns the watch, which lives until ReleaseNetworkWatch;
// null when none was installed.
TNetworkWatch *WatchNetworkInput(AVFormatContext *ctx);
// The watch installed in `ctx`, or null.
TNetworkWatch *NetworkWatchOf(const AVFormatContext *ctx);
// Frees the watch; call it once the context is closed (or freed by a failed open).
void ReleaseNetworkWatch(TNetworkWatch *watch);

// Whether the watch gave up waiting: what the library then reports is a consequence.
bool NetworkWatchTripped(const TNetworkWatch *watch);
bool NetworkInputTimedOut(const AVFormatContext *ctx);
