// The verbs' shared run support: the console log and the width of a text on a terminal.
// The verbs' own arguments, tasks and progress lines live in their files.
#include "cli/run_support.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "media/logger.h"

namespace cli {

bool InstallConsoleLog(const std::string &level, bool terminal) {
  TFFLogger &logger = FFLogger();
  try {
    logger.SetLogLevelByName(level);
  } catch (const std::exception &) {
    return false;
  }
  // Lines are printed where they arise: nothing here needs the main thread for them.
  logger.SetTriggerEventInMainThread(false);
  const TLogLevel shown = logger.LogLevel();
  logger.SetOnLog([terminal, shown](const void *, uint32_t, TLogLevel level, const std::string &msg) {
    // The logger passes the components' verbose lines at every level but quiet; on a
    // terminal they are the chatter the user asks for with "info".
    if ((level == llVerbose ? llInfo : level) > shown) return;
    std::string text = msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A log line must not be glued to the end of the progress line.
    std::fprintf(stderr, terminal ? "\r\033[K%s\n" : "%s\n", text.c_str());
  });
  return true;
}

namespace {

bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (const auto &[from, to] : ranges)
    if (c >= from && c <= to) return true;
  return false;
}

int columnsOf(char32_t c) {
  if (inRanges(c, {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
                   {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}}))
    return 0;
  if (inRanges(c, {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                   {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
                   {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}}))
    return 2;
  return 1;
}

} // namespace

size_t DisplayWidth(const std::string &text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length > 0 && i + size_t(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) { // a stray byte shows as one replacement sign
      ++width;
      ++i;
      continue;
    }
    width += size_t(columnsOf(c));
    i += size_t(length);
  }
  return width;
}

} // namespace cli
