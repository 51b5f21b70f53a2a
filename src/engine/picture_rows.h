// A change of a task's decoded pictures made on 24-bit BGR rows, a band of rows at a time, in
// place of the custom hook's whole bitmap. Not how the engine cuts pictures into bands.
#pragma once

#include <QImage>
#include <cstdint>
#include <utility>
#include <vector>

// For changes that need at most one band of a picture's rows together (colour effects,
// watermarks): the engine converts each band out of the picture and back while the band is
// still in the processor's cache, rather than the whole picture to a bitmap and back. Called
// on one of the task's stages (the decoding stage's thread, or the picture work's when it
// deinterlaces), one picture after the other, never from two threads at once.
class TPictureRows {
public:
  virtual ~TPictureRows() = default;
  // The rows [first, second) of a width x height picture that must come in one band; an
  // empty range when any band will do. Asked for each picture cut into bands, before its bands.
  virtual std::pair<int, int> WholeRows(int width, int height) = 0;
  // False when the rows outside WholeRows stay as they are (a watermark without effects):
  // those rows keep the picture's own bytes and are never converted. Asked after WholeRows.
  virtual bool ChangesOtherRows() const = 0;
  // When the change of the rows outside WholeRows is one table on every byte of their colour,
  // that table: those rows then go through it on their way out and back, without a bitmap and
  // without ChangeRows. Null otherwise. Asked after WholeRows.
  virtual const uint8_t *OtherRowsTable() const { return nullptr; }
  // Changes rows [top, top + rows.height()) of a width x height picture, held in `rows`
  // (Format_BGR888, the picture's width), in place. An exception leaves the picture as it
  // was, and the next picture is tried again.
  virtual void ChangeRows(QImage &rows, int top, int width, int height) = 0;
};

// One band of a picture's rows.
struct TPictureBand {
  int Top = 0, Rows = 0;
  bool Whole = false; // the rows a change asked for in one band
};

// How a picture `height` rows high is cut: the rows `whole` (clamped into the picture) in one
// band, widened to even rows, and the others `rows` (even, at least 2) at a time, in order.
// Every band starts on an even row, so that each pair of rows keeps its chroma row.
std::vector<TPictureBand> PictureBands(int height, std::pair<int, int> whole, int rows);
