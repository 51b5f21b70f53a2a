// The trim and crop dialogs' storing rules.
#include "formats/edit_rules.h"

#include <cmath>

namespace {

// Turns the dialogs' choices into stored values and keeps no state: a trim range in microseconds,
// preview crop margins scaled to source pixels, and a zoom mode checked against a fixed set.
constexpr int64_t OneMillisecond = 1000;

int32_t sourceMargin(int32_t view, int source, int frame) {
  const double scaled = double(view) * source / frame;
  // A view margin of 5 on a 480 line frame of a 1080 line source scales to 11.25, rounds to 11,
  // and the integer division takes it down to 10.
  return static_cast<int32_t>(std::nearbyint(scaled)) / 2 * 2;
}

} // namespace

TTrimChoice TrimOfChoice(int64_t startPos, int64_t endPos, int64_t duration) {
  const bool range = startPos >= 0 && endPos > 0 && startPos < endPos && endPos <= duration;
  const int64_t length = range ? endPos - startPos : duration;
  TTrimChoice trim;
  if (length <= 0) return trim;
  trim.TrimStart = startPos > 0 ? startPos : 0;
  // On a 10 s file, a range of 0 to 9,999,500 leaves 500 microseconds out, under the limit, so the
  // stored length is 0.
  const bool whole = length < OneMillisecond || duration - length < OneMillisecond ||
                     length == duration;
  trim.TrimLength = whole ? 0 : length;
  return trim;
}

TCropMargins CropToSource(const TCropMargins &view, int sourceWidth, int sourceHeight,
                          int frameWidth, int frameHeight) {
  TCropMargins source;
  if (frameWidth <= 0 || frameHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return source;
  source.Top = sourceMargin(view.Top, sourceHeight, frameHeight);
  source.Bottom = sourceMargin(view.Bottom, sourceHeight, frameHeight);
  source.Left = sourceMargin(view.Left, sourceWidth, frameWidth);
  source.Right = sourceMargin(view.Right, sourceWidth, frameWidth);
  return source;
}

std::string ZoomModeAfterCrop(const std::string &zoomMode) {
  for (const char *kept : {"full", "lbox", "orig", "cent"})
    if (zoomMode == kept) return zoomMode;
  return "full";
}
