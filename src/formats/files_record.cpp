// Turns a file-list record into the frame renderer's description.
// Draws nothing itself.
#include "formats/files_record.h"

#include <algorithm>

// Copies a record's drawing fields one by one into a fresh job, and separately works out how long
// a row's converted part is. A new drawing field must be added to the copy or it never reaches the
// renderer.
TRenderJob RenderJobOf(const TlvFilesRecord &rec) {
  TRenderJob job;
  job.MarkText = rec.MarkText;
  job.MarkFont = rec.MarkFont;
  job.MarkTextX = rec.MarkTextX;
  job.MarkTextY = rec.MarkTextY;
  job.MarkImageFile = rec.MarkImageFile;
  job.MarkImageX = rec.MarkImageX;
  job.MarkImageY = rec.MarkImageY;
  job.MarkImageAlpha = rec.MarkImageAlpha;
  job.MarkImageStyle = rec.MarkImageStyle;
  job.Brightness = rec.Brightness;
  job.Contrast = rec.Contrast;
  job.Saturation = rec.Saturation;
  job.Exposure = rec.Exposure;
  job.ProcessText = rec.ProcessText;
  job.ProcessImage = rec.ProcessImage;
  job.MarkRefWidth = rec.MarkRefWidth;
  job.MarkRefHeight = rec.MarkRefHeight;
  job.Crop.Top = rec.CropTop;
  job.Crop.Bottom = rec.CropBottom;
  job.Crop.Left = rec.CropLeft;
  job.Crop.Right = rec.CropRight;
  return job;
}

int64_t ConvertedLength(const TlvFilesRecord &rec, int64_t sourceDuration) {
  const int64_t left =
      sourceDuration > 0 ? sourceDuration - std::max<int64_t>(rec.TrimStart, 0) : -1;
  // With a 10 s source started at 4 s, a trim of 8 s is cut to the 6 s left. An unknown duration
  // keeps the trim as stored.
  if (rec.TrimLength > 0) return left > 0 ? std::min(rec.TrimLength, left) : rec.TrimLength;
  return left > 0 ? left : -1;
}
