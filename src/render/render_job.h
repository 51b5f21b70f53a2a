// What the frame renderer draws on a picture: colour effects, the text and image watermarks
// with their order, and the crop outline of the previews. Plain data; where it comes from
// (a file-list record, a dialog, command-line flags) is the caller's business.
#pragma once

#include <cstdint>
#include <string>

// The watermark text's font. The colour is 0xRRGGBB (the top byte is ignored).
struct TMarkFont {
  std::string Name = "MS Sans Serif"; // falls back to the system's sans-serif font when missing
  int32_t Size = 8;                   // points
  uint32_t Color = 0x000000;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

// No-change values of the effects: with these the renderer leaves the frame's colours alone.
inline constexpr int32_t NeutralBrightness = 255;
inline constexpr int32_t NeutralContrast = 0;
inline constexpr int32_t NeutralSaturation = 255;
inline constexpr int32_t NeutralExposure = 0;

// Margins cut off the source picture, in source pixels.
struct TCropMargins {
  int32_t Top = 0, Bottom = 0, Left = 0, Right = 0;
};

struct TRenderJob {
  // Text watermark; an empty text means none. The position is the frame pixel of its top-left
  // corner.
  std::string MarkText;
  TMarkFont MarkFont;
  int32_t MarkTextX = 0, MarkTextY = 0;

  // Image watermark (a picture file); an empty path means none.
  std::string MarkImageFile;
  int32_t MarkImageX = 0, MarkImageY = 0;
  int32_t MarkImageAlpha = 168; // 0..255, used by style 1
  int32_t MarkImageStyle = 1;   // 1 alpha blend, 2 multiply

  int32_t Brightness = NeutralBrightness; // 0..512
  int32_t Contrast = NeutralContrast;     // -100..100
  int32_t Saturation = NeutralSaturation; // 0..512
  int32_t Exposure = NeutralExposure;     // -255..512

  // Apply the colour effects after drawing the text / the image, so that they change it too.
  bool ProcessText = false;
  bool ProcessImage = false;

  // The size of the picture the text and image positions were chosen on (the effects dialog's
  // preview picture); 0 when unknown, and the positions are then plain pixels of every frame.
  // When known, a frame of another size (more than the one pixel by which the preview cuts odd
  // sizes to even ones) gets the text and image at the same fraction of its
  // size, the text's size and the image scaled by the ratio of the heights.
  int32_t MarkRefWidth = 0, MarkRefHeight = 0;

  // Only the previews draw it (DrawCropFrame); the conversion crops in the engine.
  TCropMargins Crop;
};
