// What the verbs that drive the conversion component share: the log lines on the terminal,
// and the signals that stop a run.
// Builds no task and prints no progress of its own.
#pragma once

#include "media/signal_stop.h"

#include <functional>
#include <memory>
#include <string>

namespace cli {

// Sets the log level by name and prints the lines at or below it on stderr, each on a line
// of its own even while a progress line is shown (`terminal`). The engine's own reports
// (stream mapping, the status lines) count as information: shown from "info" on. False for
// an unknown level.
bool InstallConsoleLog(const std::string &level, bool terminal);

// The columns a text takes on a terminal: UTF-8 letters one each, combining marks none,
// East Asian wide letters two; a byte that is no UTF-8 one (a name's raw byte) one.
size_t DisplayWidth(const std::string &text);

// SIGINT, SIGTERM and SIGHUP become one stop on the main thread.
using ::TSignalStop;

} // namespace cli
