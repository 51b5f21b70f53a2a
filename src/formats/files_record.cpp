// Turns a file-list record into the frame renderer's description.
// Draws nothing itself.
#include "formats/files_record.h"

TRenderSpec RenderSpecOf(const TlvFilesRecord &rec) {
  TRenderSpec spec;
  spec.MarkText = rec.MarkText;
  spec.MarkFont = rec.MarkFont;
  spec.MarkTextX = rec.MarkTextX;
  spec.MarkTextY = rec.MarkTextY;
  spec.MarkImageFile = rec.MarkImageFile;
  spec.MarkImageX = rec.MarkImageX;
  spec.MarkImageY = rec.MarkImageY;
  spec.MarkImageAlpha = rec.MarkImageAlpha;
  spec.MarkImageStyle = rec.MarkImageStyle;
  spec.Brightness = rec.Brightness;
  spec.Contrast = rec.Contrast;
  spec.Saturation = rec.Saturation;
  spec.Exposure = rec.Exposure;
  spec.ProcessText = rec.ProcessText;
  spec.ProcessImage = rec.ProcessImage;
  spec.Crop.Top = rec.CropTop;
  spec.Crop.Bottom = rec.CropBottom;
  spec.Crop.Left = rec.CropLeft;
  spec.Crop.Right = rec.CropRight;
  return spec;
}
