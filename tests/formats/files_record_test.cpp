// The record's description for the frame renderer: every drawn field arrives, in its place.
// What the renderer does with it is checked in the renderer's own tests.
#include <gtest/gtest.h>

#include <utility>

#include "formats/files_record.h"
#include "render/renderer.h"

namespace {

TEST(RenderJobOf, CarriesEveryDrawnFieldOfTheRecord) {
  TlvFilesRecord rec;
  rec.MarkText = "text";
  rec.MarkFont.Name = "Serif";
  rec.MarkFont.Size = 21;
  rec.MarkFont.Color = 0x123456;
  rec.MarkFont.Italic = true;
  rec.MarkTextX = 1, rec.MarkTextY = 2;
  rec.MarkImageFile = "mark.bmp";
  rec.MarkImageX = 3, rec.MarkImageY = 4;
  rec.MarkImageAlpha = 5, rec.MarkImageStyle = 2;
  rec.Brightness = 6, rec.Contrast = 7, rec.Saturation = 8, rec.Exposure = 9;
  rec.ProcessText = true, rec.ProcessImage = true;
  rec.CropTop = 10, rec.CropBottom = 11, rec.CropLeft = 12, rec.CropRight = 13;
  rec.MarkRefWidth = 14, rec.MarkRefHeight = 15;
  const TRenderJob s = RenderJobOf(rec);
  EXPECT_EQ(s.MarkText, "text");
  EXPECT_EQ(s.MarkFont.Name, "Serif");
  EXPECT_EQ(s.MarkFont.Size, 21);
  EXPECT_EQ(s.MarkFont.Color, 0x123456u);
  EXPECT_TRUE(s.MarkFont.Italic);
  EXPECT_EQ(std::make_pair(s.MarkTextX, s.MarkTextY), std::make_pair(1, 2));
  EXPECT_EQ(s.MarkImageFile, "mark.bmp");
  EXPECT_EQ(std::make_pair(s.MarkImageX, s.MarkImageY), std::make_pair(3, 4));
  EXPECT_EQ(std::make_pair(s.MarkImageAlpha, s.MarkImageStyle), std::make_pair(5, 2));
  EXPECT_EQ(s.Brightness, 6);
  EXPECT_EQ(s.Contrast, 7);
  EXPECT_EQ(s.Saturation, 8);
  EXPECT_EQ(s.Exposure, 9);
  EXPECT_TRUE(s.ProcessText && s.ProcessImage);
  EXPECT_EQ(s.Crop.Top, 10);
  EXPECT_EQ(s.Crop.Bottom, 11);
  EXPECT_EQ(s.Crop.Left, 12);
  EXPECT_EQ(s.Crop.Right, 13);
  EXPECT_EQ(std::make_pair(s.MarkRefWidth, s.MarkRefHeight), std::make_pair(14, 15));
  // A new row draws nothing, and a record the dialog never stored keeps plain pixels.
  EXPECT_FALSE(RenderActive(RenderJobOf(TlvFilesRecord{})));
  EXPECT_EQ(RenderJobOf(TlvFilesRecord{}).MarkRefWidth, 0);
  EXPECT_EQ(RenderJobOf(TlvFilesRecord{}).MarkRefHeight, 0);
}

} // namespace
