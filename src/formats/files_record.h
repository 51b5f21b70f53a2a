// The per-file record of a file-list row: paths, duration, trim, crop, zoom, picture
// effects and watermarks, with the values a newly added row starts from; and what the frame
// renderer is to draw for it.
#pragma once

#include <cstdint>
#include <string>

#include "render/render_job.h"

struct TlvFilesRecord {
  int32_t OpenIndex = 0;  // position within the open dialog's selection that added the file
  std::string SourceFile; // full source path, UTF-8
  std::string DestFile;   // destination made when the file was added
  int32_t DurationSec = 0;
  int64_t TrimStart = 0;  // microseconds
  int64_t TrimLength = 0; // microseconds; 0 means to the end
  std::string ZoomMode = "lbox"; // "full", "lbox", "pan" or "center"

  // Crop margins in source pixels, and the crop dialog's own values in preview pixels.
  int32_t CropTop = 0, CropLeft = 0, CropBottom = 0, CropRight = 0;
  int32_t CropUpView = 0, CropLeftView = 0, CropDownView = 0, CropRightView = 0;

  // Text watermark; an empty text means none. Positions are frame pixels of its top-left corner,
  // the percentages restore the dialog's sliders.
  std::string MarkText;
  TMarkFont MarkFont;
  int32_t MarkTextX = 0, MarkTextY = 0;
  int32_t MarkTextHorzPct = 0, MarkTextVertPct = 0;

  // Image watermark (a BMP, PNG or JPEG file); an empty path means none.
  std::string MarkImageFile;
  int32_t MarkImageX = 0, MarkImageY = 0;
  int32_t MarkImageHorzPct = 0, MarkImageVertPct = 0;
  int32_t MarkImageAlpha = 168; // 0..255, used by style 1
  int32_t MarkImageStyle = 1;   // 1 alpha blend, 2 multiply

  // The size of the preview picture the dialog placed the text and image on; 0 (unknown) for
  // records the dialog has not stored, whose positions stay plain pixels. See TRenderJob.
  int32_t MarkRefWidth = 0, MarkRefHeight = 0;

  int32_t Brightness = NeutralBrightness; // 0..512
  int32_t Contrast = NeutralContrast;     // -100..100
  int32_t Saturation = NeutralSaturation; // 0..512
  int32_t Exposure = NeutralExposure;     // -255..512

  // Apply the colour effects after drawing the text / the image, so that they change it too.
  bool ProcessText = false;
  bool ProcessImage = false;
};

// The record's effects, watermarks and crop margins as the frame renderer takes them: the one
// way from a row to what is drawn on its frames, for the conversion and the previews alike.
TRenderJob RenderJobOf(const TlvFilesRecord &rec);

// How long the converted part of a source of `sourceDuration` microseconds is: the trimmed
// length, cut at the source's end, or what is left after the start; -1 when unknown.
int64_t ConvertedLength(const TlvFilesRecord &rec, int64_t sourceDuration);
