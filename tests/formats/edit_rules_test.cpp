// What the trim and crop dialogs store: the trim of a chosen range with its fallbacks, the
// crop scaled from preview to source pixels and made even, and the zoom mode after a crop.
#include <gtest/gtest.h>

#include "formats/edit_rules.h"

namespace {

constexpr int64_t S = 1000000; // one second in microseconds
constexpr int64_t D = 60 * S;  // the file's duration

// The three inputs and both results are in microseconds. A trimLength of 0 means no length is set,
// so the trim runs to the end of the file.
struct TrimCase {
  const char *what;
  int64_t start, end, duration;
  int64_t trimStart, trimLength;
};

// The limit is 1000 microseconds on both sides: a chosen length of 999 is dropped, and so is a
// trim that leaves only 999 out. An end equal to the duration is still valid, so 5 s to 60 s
// stores a length of 55 s, not 0. A negative start gives 0 and 0 even with an end at 30 s.
const TrimCase trimCases[] = {
    {"a range inside the file", 10 * S, 30 * S, D, 10 * S, 20 * S},
    {"the whole file (Reset)", 0, D, D, 0, 0},
    {"from a start to the very end", 5 * S, D, D, 5 * S, D - 5 * S},
    {"a start after the end keeps the start alone", 40 * S, 30 * S, D, 40 * S, 0},
    {"an end past the duration keeps the start alone", 10 * S, D + 1, D, 10 * S, 0},
    {"no end chosen keeps the start alone", 10 * S, 0, D, 10 * S, 0},
    {"a length under a millisecond is the rest of the file", 10 * S, 10 * S + 999, D, 10 * S, 0},
    {"a length of exactly a millisecond is kept", 10 * S, 10 * S + 1000, D, 10 * S, 1000},
    {"less than a millisecond left out is the whole file", 0, D - 999, D, 0, 0},
    {"a negative start is the file's start", -5, 30 * S, D, 0, 0},
    {"nothing known of the file trims nothing", 0, 0, 0, 0, 0},
};

TEST(TrimOfChoice, StoresTheRangeOrItsFallback) {
  for (const TrimCase &c : trimCases) {
    SCOPED_TRACE(c.what);
    const TTrimChoice t = TrimOfChoice(c.start, c.end, c.duration);
    EXPECT_EQ(t.TrimStart, c.trimStart);
    EXPECT_EQ(t.TrimLength, c.trimLength);
  }
}

// The view margins are measured on a picture of frameW by frameH pixels, and the expected ones are
// in pixels of the source.
struct CropCase {
  const char *what;
  TCropMargins view;
  int sourceW, sourceH, frameW, frameH;
  TCropMargins expected;
};

// Margins are {Top, Bottom, Left, Right}.
const CropCase cropCases[] = {
    {"the worked example: 23.04 and 14.48", {10, 0, 7, 0}, 720, 576, 348, 250, {22, 0, 14, 0}},
    {"3.5 rounds to 4", {1, 1, 1, 1}, 7, 7, 2, 2, {4, 4, 4, 4}},
    {"2.5 rounds to the even 2", {1, 1, 1, 1}, 5, 5, 2, 2, {2, 2, 2, 2}},
    {"5.4 gives 5, taken down to 4", {1, 1, 1, 1}, 27, 27, 5, 5, {4, 4, 4, 4}},
    {"each side scales by its own axis", {1, 2, 3, 4}, 200, 100, 100, 100, {0, 2, 6, 8}},
    {"no margins", {0, 0, 0, 0}, 720, 576, 348, 250, {0, 0, 0, 0}},
    {"no picture frame to measure on", {10, 10, 10, 10}, 720, 576, 0, 0, {0, 0, 0, 0}},
};

TEST(CropToSource, ScalesRoundsAndMakesEven) {
  for (const CropCase &c : cropCases) {
    SCOPED_TRACE(c.what);
    // Top and bottom scale by height, left and right by width. For the first case, 10 * 576 / 250
    // = 23.04 rounds to 23 and drops to the even 22, and 7 * 720 / 348 = 14.48 gives 14. Halves
    // round to the even neighbour. A frame of size 0 must give zero margins, not a division by
    // zero.
    const TCropMargins m = CropToSource(c.view, c.sourceW, c.sourceH, c.frameW, c.frameH);
    EXPECT_EQ(m.Top, c.expected.Top);
    EXPECT_EQ(m.Bottom, c.expected.Bottom);
    EXPECT_EQ(m.Left, c.expected.Left);
    EXPECT_EQ(m.Right, c.expected.Right);
  }
}

TEST(ZoomModeAfterCrop, KeepsTheFourAndMakesTheRestFull) {
  const std::pair<const char *, const char *> cases[] = {
      {"full", "full"}, {"lbox", "lbox"},   {"orig", "orig"}, {"cent", "cent"},
      {"", "full"},     {"pan", "full"},    {"center", "full"}, {"LBOX", "full"},
  };
  // The comparison respects letter case, so "LBOX" becomes "full" just as an unknown or empty mode
  // does.
  for (const auto &[zoom, expected] : cases) EXPECT_EQ(ZoomModeAfterCrop(zoom), expected) << zoom;
}

} // namespace
