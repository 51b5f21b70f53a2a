// The verbs' shared run support: program folder, console log and the signal-to-stop pipe.
// The verbs' own arguments, tasks and progress lines live in their files.
#include "cli/run_support.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "media/logger.h"

namespace cli {


std::string ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), size_t(n));
  const auto cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool InstallConsoleLog(const std::string &level, bool terminal) {
  TFFLogger &logger = FFLogger();
  try {
    logger.SetLogLevelByName(level);
  } catch (const std::exception &) {
    return false;
  }
  // Lines are printed where they arise: nothing here needs the main thread for them.
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([terminal](const void *, uint32_t, TLogLevel, const std::string &msg) {
    std::string text = msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A log line must not be glued to the end of the progress line.
    std::fprintf(stderr, terminal ? "\r\033[K%s\n" : "%s\n", text.c_str());
  });
  return true;
}

} // namespace cli
