// What the verbs that drive the conversion component share: where the program lies, the
// log lines on the terminal, and the signals that stop a run.
// Builds no task and prints no progress of its own.
#pragma once

#include "media/signal_stop.h"

#include <functional>
#include <memory>
#include <string>

namespace cli {

// The folder of the running program, ending with "/"; empty when it cannot be found.
std::string ProgramFolder();

// Sets the media libraries' log level by name and prints their lines on stderr, each on a
// line of its own even while a progress line is shown (`terminal`). False for an unknown level.
bool InstallConsoleLog(const std::string &level, bool terminal);

// SIGINT, SIGTERM and SIGHUP become one stop on the main thread.
using ::TSignalStop;

} // namespace cli
