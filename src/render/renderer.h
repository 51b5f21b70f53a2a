// The frame renderer: picture effects, text watermark and image watermark in their order, in
// the description form (conversion, trim and crop previews) and the dialog form (effects
// dialog). No window code: the effects dialog fills TWaterMarkParams and reads the positions back.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <utility>

#include "render/blend.h"
#include "render/crop_frame.h"
#include "render/effects.h"
#include "render/render_error.h"
#include "render/render_job.h"
#include "render/text_mark.h"
#include "render/watermark_image.h"

// What the effects and watermark dialog's controls show, read by the dialog form once per frame.
// The form runs on the player's video thread: the dialog hands it a copy taken under its own
// lock and reads the Last* positions back from that copy.
struct TWaterMarkParams {
  // "Add Text": the text (empty means none), its font, and the position sliders (0..100, percent
  // of the frame).
  std::string Text;
  TMarkFont Font;
  int TextHorzPct = 0, TextVertPct = 0;

  // "Add Image": the picture's path (empty means none), position sliders, alpha slider, and
  // style: 1 for "Transparent style 1" (alpha blend), 2 for style 2 (multiply).
  std::string ImageFile;
  int ImageHorzPct = 0, ImageVertPct = 0;
  int ImageAlpha = 0;
  int ImageStyle = 1;

  // "Effect": the sliders and the two process check boxes, at the dialog's design defaults.
  int Brightness = 256, Contrast = 0, Saturation = 256, Exposure = 0;
  bool ProcessText = false, ProcessImage = false;

  // Written by every rendered frame, drawn or not: the text and image positions in frame
  // pixels, which the dialog stores into the record on Ok. A frame that fails keeps the old ones.
  int LastTextX = 0, LastTextY = 0;
  int LastImageX = 0, LastImageY = 0;
  // The size of the frame those positions were computed on; 0 until a frame is rendered.
  int FrameWidth = 0, FrameHeight = 0;
};

// True when the description asks for any change of the frame at all (the crop outline is
// not a change: only previews draw it, with DrawCropFrame).
bool RenderActive(const TRenderJob &job);

// A description job made ready for frames of one size: the watermark picture read (and scaled
// when the job names another picture size), the positions placed in frame pixels and the
// effects' tables built. It then draws on whole frames, or on a frame a band of rows at a time
// without the frame ever being whole: rows outside MarkedRows() only take the effects, so any
// band of them will do, while the marked rows must come in one band. Drawing on a band gives
// the bytes drawing on the whole frame gives those rows.
class TRenderPlan {
public:
  // Throws TRenderError for a missing or unreadable picture, and for text without a
  // QGuiApplication.
  TRenderPlan(const TRenderJob &job, int width, int height);

  // The rows [first, second) the watermarks can touch; empty (first == second) without any.
  std::pair<int, int> MarkedRows() const { return {markTop_, markBottom_}; }
  // Whether rows outside MarkedRows() change at all (they take the effects, when there are any).
  bool ChangesEveryRow() const { return effects_.Active(); }
  // What those rows take as one table on every byte, when it is that; null otherwise.
  const uint8_t *OtherRowsTable() const { return effects_.Table(); }
  // Draws on rows [top, top + rows.height()) of a frame of the plan's size, held in `rows`
  // (Format_BGR888, the frame's width), in place. A band with some of the marked rows but
  // not all of them gets only its part of the watermarks.
  void Render(QImage &rows, int top = 0) const;

private:
  TRenderJob job_; // with the positions placed
  double scale_ = 1.0;
  std::shared_ptr<const QImage> overlay_;
  TColourEffects effects_;
  int markTop_ = 0, markBottom_ = 0;
};

// Description form: effects and watermarks at their pixel positions (moved and scaled when the
// job names the picture size they were chosen on and the frame differs). The frame must be
// Format_BGR888 and is changed in place. A missing or unreadable image throws TRenderError
// before anything is drawn, so a failed frame stays as it was.
void RenderFrame(QImage &frame, const TRenderJob &job);

// Dialog form: positions are Trunc(frame size * slider / 100), written back into params.
void RenderFrame(QImage &frame, TWaterMarkParams &params);
