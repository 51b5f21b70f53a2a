// Cutting a picture into bands of rows for a TPictureRows change.
#include "engine/picture_rows.h"

#include <algorithm>

// Walks down from row 0 and ends a band early where the whole range begins: height 10, whole {3,
// 5} and rows 4 widen the range to [2, 6) and give rows 0-1, 2-5 and 6-9.
std::vector<TPictureBand> PictureBands(int height, std::pair<int, int> whole, int rows) {
  int top = std::clamp(whole.first, 0, std::max(height, 0)) & ~1;
  int bottom = std::clamp(whole.second, top, std::max(height, 0));
  if (bottom & 1 && bottom < height) ++bottom;
  rows = std::max(2, rows & ~1);
  std::vector<TPictureBand> bands;
  for (int y = 0; y < height;) {
    TPictureBand band;
    band.Top = y;
    band.Whole = y == top && top < bottom;
    band.Rows = band.Whole ? bottom - top : std::min(rows, (y < top ? top : height) - y);
    bands.push_back(band);
    y += band.Rows;
  }
  return bands;
}
