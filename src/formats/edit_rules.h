// What the trim and crop dialogs store in a row's record: the trim from a chosen start and
// end, the crop from margins measured on the preview, and the zoom mode a crop leaves.
// Pure rules; the dialogs show and collect, these decide.
#pragma once

#include <cstdint>
#include <string>

#include "render/render_job.h"

struct TTrimChoice {
  int64_t TrimStart = 0;  // microseconds
  int64_t TrimLength = 0; // microseconds; 0 = to the end of the file
};

// The trim for a start and an end chosen on a file of `duration` microseconds. A range that
// is not one (start not before end, end past the duration) keeps the start alone, converting
// from it to the end; a length under a millisecond, or one that leaves less than a
// millisecond out, counts as the rest of the file. Nothing to convert (no duration known)
// trims nothing.
TTrimChoice TrimOfChoice(int64_t startPos, int64_t endPos, int64_t duration);

// Margins measured in preview pixels on a picture frame of frameWidth x frameHeight, as
// margins of the source picture: scaled, rounded (halves to even), then taken down to even.
// Zero margins when there is no frame to measure on.
TCropMargins CropToSource(const TCropMargins &view, int sourceWidth, int sourceHeight,
                          int frameWidth, int frameHeight);

// The zoom mode a row keeps after a crop: the cropped picture is shown full or letter-boxed;
// "orig" and "cent" stay as they are too, any other mode becomes "full".
std::string ZoomModeAfterCrop(const std::string &zoomMode);
