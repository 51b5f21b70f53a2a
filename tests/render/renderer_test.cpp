// Checks the whole frame renderer: skipping, the four step orders, the image file's errors and
// cache, and the dialog form's positions. The single steps are checked in their own tests.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <thread>
#include <atomic>
#include <cstring>

#include "frames.h"
#include "render/renderer.h"

#include <QRect>

namespace {

// Renders small synthetic frames through both forms of RenderFrame and compares the result byte by
// byte or by single pixels. The expected picture comes from one of three places: the single steps
// applied by hand in a given order, pixel values worked out beforehand, or a second rendering that
// must agree with the first. Noise from a fixed seed serves where any stray write has to show,
// flat frames where a colour or a position is read back. Tests that draw text call EnsureGui
// first, while those that only blend an image do without it. Image files live in the fixture's
// temporary directory and are made by the test that uses them.
QImage noise(int w, int h) {
  std::mt19937 rng(11);
  QImage f(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) f.scanLine(y)[x] = uint8_t(rng());
  return f;
}

class RendererTest : public ::testing::Test {
protected:
  // googletest builds a new fixture for each test, so files of the same name in two tests get
  // different paths, and the directory goes with the fixture.
  QTemporaryDir dir;

  // Writes a one-colour bitmap and returns its full path. A name used twice overwrites the first
  // file, which the changed-file test relies on. The check is an EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  std::string bitmap(const char *name, int w, int h, Bgr fill) {
    const std::string path = dir.filePath(name).toStdString();
    EXPECT_TRUE(Frame(w, h, fill).save(QString::fromStdString(path), "BMP"));
    return path;
  }
};

TEST_F(RendererTest, NoChangeValuesLeaveEveryByte) {
  const TRenderJob rec;
  EXPECT_FALSE(RenderActive(rec));
  // 31 pixels are 93 bytes, which QImage pads to 96 a row, so a step that took the rows as
  // contiguous would be caught here.
  const QImage before = noise(31, 7);
  QImage f = before.copy();
  RenderFrame(f, rec);
  EXPECT_EQ(f, before);
}

TEST_F(RendererTest, EmptyFramesAreLeftAloneAndOtherFormatsRefused) {
  EnsureGui();
  TRenderJob rec;
  // The values ask for real work, so an untouched frame below is due to its emptiness or format
  // and not to a job with nothing to do.
  rec.Brightness = 300;
  rec.Exposure = 50;
  rec.MarkText = "x";
  rec.MarkImageFile = bitmap("mark.bmp", 2, 2, {0, 0, 0});
  const struct {
    const char *what;
    std::function<void(QImage &)> step;
  } steps[] = {
      {"colour", [](QImage &f) { ColorStep(f, 300, 10, 300); }},
      {"exposure", [](QImage &f) { ExposureStep(f, 10); }},
      {"text", [&](QImage &f) { TextStep(f, "x", rec.MarkFont, 0, 0); }},
      {"blend", [](QImage &f) { ImageBlend(f, Frame(2, 2, {0, 0, 0}), 0, 0, 100, 1); }},
      {"crop frame", [&](QImage &f) { DrawCropFrame(f, rec.Crop, TCropFrameStyle::Exact); }},
      {"record form", [&](QImage &f) { RenderFrame(f, rec); }},
  };
  // Each step meets a null image, which it must accept quietly, and then an RGB32 one, which has
  // four bytes a pixel instead of three. The refusal has to come before the first write, since the
  // frame is compared after the throw.
  for (const auto &s : steps) {
    QImage empty;
    EXPECT_NO_THROW(s.step(empty)) << s.what;
    QImage rgb32(4, 4, QImage::Format_RGB32);
    rgb32.fill(Qt::gray);
    const QImage before = rgb32.copy();
    EXPECT_THROW(s.step(rgb32), TRenderError) << s.what;
    EXPECT_EQ(rgb32, before) << s.what;
  }
}

// One scene in which every order gives a different picture: the text and the image overlap,
// and both effects are at work.
struct Scene {
  TRenderJob rec;
  QImage overlay;
};

enum Step { E, T, I };

// Calls one step directly with the job's values, going round RenderFrame's choice of order. The
// image comes from the scene's overlay in memory, so the expected picture does not depend on
// reading the file.
void applyStep(QImage &f, Step s, const Scene &sc) {
  const TRenderJob &r = sc.rec;
  if (s == E)
    EffectsStep(f, true, r.Brightness, r.Contrast, r.Saturation, true, float(r.Exposure));
  if (s == T) TextStep(f, r.MarkText, r.MarkFont, r.MarkTextX, r.MarkTextY);
  if (s == I) ImageBlend(f, sc.overlay, r.MarkImageX, r.MarkImageY, r.MarkImageAlpha,
                         r.MarkImageStyle);
}

TEST_F(RendererTest, ProcessFlagsChooseTheOrderOfSteps) {
  EnsureGui();
  Scene sc;
  sc.rec.Brightness = 300;
  sc.rec.Contrast = 20;
  sc.rec.Saturation = 200;
  sc.rec.Exposure = 100;
  sc.rec.MarkText = "WWW";
  sc.rec.MarkFont.Size = 20;
  sc.rec.MarkFont.Color = 0x404040;
  sc.rec.MarkTextX = 5;
  sc.rec.MarkTextY = 5;
  // This file and the overlay below must keep the same size and colour, or the expected picture
  // would differ from the rendered one in every case. At (20, 10) the image covers columns 20 to
  // 59, over text that starts at (5, 5).
  sc.rec.MarkImageFile = bitmap("mark.bmp", 40, 20, {60, 128, 200});
  sc.rec.MarkImageX = 20;
  sc.rec.MarkImageY = 10;
  sc.rec.MarkImageAlpha = 180;
  sc.rec.MarkImageStyle = 1;
  sc.overlay = Frame(40, 20, {60, 128, 200});

  const struct {
    bool processText, processImage;
    // A set flag moves its mark ahead of the effects, and a mark without one comes after them.
    // With both set the effects run last, with neither they run first; text goes before image
    // whenever both are on the same side.
    std::array<Step, 3> order;
  } cases[] = {
      {true, false, {T, E, I}},
      {false, true, {I, E, T}},
      {true, true, {T, I, E}},
      {false, false, {E, T, I}},
  };
  const QImage source = noise(80, 40);
  std::vector<QImage> results;
  for (const auto &c : cases) {
    sc.rec.ProcessText = c.processText;
    sc.rec.ProcessImage = c.processImage;
    QImage expected = source.copy();
    for (Step s : c.order) applyStep(expected, s, sc);
    QImage f = source.copy();
    RenderFrame(f, sc.rec);
    EXPECT_EQ(f, expected) << "process text " << c.processText << ", image " << c.processImage;
    // Each result is compared with those before it, six pairs in all. If two orders gave the same
    // picture, the check above could pass with the wrong order chosen.
    for (const QImage &other : results) EXPECT_NE(f, other) << "the scene cannot tell orders apart";
    results.push_back(f);
  }
}

TEST_F(RendererTest, ProcessedTextIsLightenedButNotTheImage) {
  EnsureGui();
  TRenderJob rec;
  rec.Exposure = 100;
  rec.ProcessText = true;
  rec.MarkText = "HHH";
  rec.MarkFont.Size = 24;
  rec.MarkFont.Bold = true;
  rec.MarkFont.Color = 0x404040;
  rec.MarkImageFile = bitmap("grey.bmp", 10, 10, {128, 128, 128});
  rec.MarkImageX = 100;
  rec.MarkImageStyle = 2;
  QImage f = Frame(120, 50, {200, 200, 200});
  RenderFrame(f, rec);

  // Exposure 100 takes 64 to 125 and 200 to 238; the image multiplies the lightened frame.
  bool lightenedText = false, plainText = false;
  // The scan stops at column 100, where the image begins, so only text and background are
  // searched. Exact matches are found inside the strokes, since glyph edges are mixed with the
  // background.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      lightenedText |= PixelAt(f, x, y) == Bgr{125, 125, 125};
      plainText |= PixelAt(f, x, y) == Bgr{64, 64, 64};
    }
  EXPECT_TRUE(lightenedText);
  EXPECT_FALSE(plainText);
  EXPECT_EQ(PixelAt(f, 105, 5), (Bgr{119, 119, 119})) << "238 * 128 / 255, not lightened after";
}

TEST_F(RendererTest, MissingOrBadImageFailsTheFrameAndLeavesItAsItWas) {
  const std::string garbage = dir.filePath("garbage.bmp").toStdString();
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before it is read.
  std::ofstream(garbage) << "not a picture at all";
  const std::string missing = dir.filePath("missing.bmp").toStdString();
  for (const std::string &path : {missing, garbage}) {
    TRenderJob rec;
    rec.Exposure = 300; // effects run first: they must not be left half done
    rec.MarkImageFile = path;
    const QImage before = noise(16, 16);
    QImage f = before.copy();
    // Caught by hand instead of with EXPECT_THROW because the message is examined too: it must
    // name the path that failed.
    try {
      RenderFrame(f, rec);
      ADD_FAILURE() << path << " rendered without an error";
    } catch (const TRenderError &e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(f, before) << path;
  }
}

TEST_F(RendererTest, ChangedImageFileIsReadAgain) {
  TRenderJob rec;
  rec.MarkImageFile = bitmap("mark.bmp", 4, 4, {255, 255, 255});
  // Style 2 multiplies, so a white image leaves 90 as it is and a black one gives 0. The same
  // frame can therefore be used for both renderings.
  rec.MarkImageStyle = 2;
  QImage f = Frame(4, 4, {90, 90, 90});
  RenderFrame(f, rec);
  EXPECT_EQ(PixelAt(f, 0, 0), (Bgr{90, 90, 90}));

  // Same path, same size, only the contents and the modification time differ.
  namespace fs = std::filesystem;
  const auto stamp = fs::last_write_time(rec.MarkImageFile);
  bitmap("mark.bmp", 4, 4, {0, 0, 0});
  // Set explicitly because two writes in quick succession can get the same time on a file system
  // with coarse stamps, and the change would then not show.
  fs::last_write_time(rec.MarkImageFile, stamp + std::chrono::seconds(2));
  RenderFrame(f, rec);
  EXPECT_EQ(PixelAt(f, 0, 0), (Bgr{0, 0, 0}));

  fs::remove(rec.MarkImageFile);
  EXPECT_THROW(RenderFrame(f, rec), TRenderError) << "a deleted file is not served from memory";
}

TEST_F(RendererTest, ThreadsSharingPicturesEachGetTheirOwn) {
  // A conversion and a preview may render at once; more files than the cache keeps force
  // evictions while other threads read.
  std::vector<std::string> files;
  // The blue values run from 0 to 200 in steps of 40, so each file has a colour of its own.
  // Multiplied into white it comes out unchanged, and a picture handed to the wrong thread is
  // recognised.
  for (int i = 0; i < 6; ++i)
    files.push_back(bitmap(("m" + std::to_string(i) + ".bmp").c_str(), 8, 8, {i * 40, 0, 255}));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // The thread's number is captured by value, because the loop goes on changing it while the
  // thread runs.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 40; ++n) {
        // Threads start one file apart: at equal n, the four of them ask for four different files
        // of the six.
        const int i = (t + n) % 6;
        TRenderJob rec;
        rec.MarkImageFile = files[i];
        rec.MarkImageStyle = 2;
        QImage f = Frame(8, 8, {255, 255, 255});
        RenderFrame(f, rec);
        if (PixelAt(f, 7, 7) != Bgr{i * 40, 0, 255}) ++wrong;
      }
    });
  // Joining comes before the count is read and before the files and the counter, which the threads
  // hold by reference, go out of scope.
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(RendererTest, DialogFormPlacesByPercentAndHandsPositionsBack) {
  EnsureGui();
  const struct {
    // Positions are the percentage of the frame's size, cut down to whole pixels: 333 * 50 / 100 =
    // 166.5 gives 166, and 7 * 99 / 100 = 6.93 gives 6.
    int w, h, horz, vert, x, y;
  } cases[] = {
      {333, 101, 50, 33, 166, 33},
      {320, 240, 0, 0, 0, 0},
      {320, 240, 100, 100, 320, 240},
      {7, 3, 99, 99, 6, 2},
  };
  const std::string mark = bitmap("dot.bmp", 1, 1, {0, 0, 0});
  for (const auto &c : cases) {
    TWaterMarkParams p;
    p.Text = "x";
    p.TextHorzPct = c.horz;
    p.TextVertPct = c.vert;
    p.ImageFile = mark;
    p.ImageHorzPct = c.horz;
    p.ImageVertPct = c.vert;
    p.ImageStyle = 2;
    QImage f = Frame(c.w, c.h, {200, 200, 200});
    RenderFrame(f, p);
    EXPECT_EQ((std::array{p.LastTextX, p.LastTextY, p.LastImageX, p.LastImageY}),
              (std::array{c.x, c.y, c.x, c.y}))
        << c.w << "x" << c.h << " at " << c.horz << "%," << c.vert << "%";
    // At 100% the position is one past the last column and row, (320, 240) in a 320 x 240 frame,
    // so there is no pixel to read.
    if (c.x < c.w && c.y < c.h) {
      EXPECT_EQ(PixelAt(f, c.x, c.y), (Bgr{0, 0, 0}));
    }
  }
}

TEST_F(RendererTest, DialogFormWithoutImageSkipsTheBlendButNotThePosition) {
  TWaterMarkParams p;
  p.ImageHorzPct = 50;
  p.ImageAlpha = 255;
  // A stale value that must be replaced: 50% of 20 columns is 10.
  p.LastImageX = 17;
  p.Brightness = 255;
  p.Saturation = 255;
  const QImage before = noise(20, 10);
  QImage f = before.copy();
  RenderFrame(f, p);
  EXPECT_EQ(f, before);
  EXPECT_EQ(p.LastImageX, 10) << "the position is handed back all the same";

  p.ImageFile = dir.filePath("missing.bmp").toStdString();
  // A success would hand back 20, so the 10 still found after the throw shows that the position is
  // stored only when the frame succeeds.
  p.ImageHorzPct = 100;
  EXPECT_THROW(RenderFrame(f, p), TRenderError);
  EXPECT_EQ(p.LastImageX, 10) << "a failed frame hands back nothing";
}

// The pixels that differ from a plain frame's colour.
QRect changed(const QImage &f, Bgr plain) {
  // Starts as a null rectangle, and uniting that with another gives the other. The result is the
  // bounding box of the changes, and stays empty if nothing changed.
  QRect r;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x)
      if (PixelAt(f, x, y) != plain) r |= QRect(x, y, 1, 1);
  return r;
}

TEST_F(RendererTest, PositionsChosenOnAPreviewKeepTheirPlaceAndSizeOnAnyFrame) {
  EnsureGui();
  const Bgr white{255, 255, 255};
  // A 20 x 10 black logo multiplied in at (240, 135) of a 320 x 180 picture.
  TRenderJob image;
  image.MarkImageFile = bitmap("logo.bmp", 20, 10, {0, 0, 0});
  image.MarkImageStyle = 2;
  image.MarkImageX = 240;
  image.MarkImageY = 135;
  const struct {
    const char *what;
    int refW, refH, frameW, frameH;
    // The box is the logo's place and size times frame over reference: 1280 / 320 = 4 takes (240,
    // 135) to (960, 540) and 20 x 10 to 80 x 40. At half size 67.5 is rounded up to 68. One odd
    // pixel more, 321 against 320, must not scale anything.
    QRect box;
  } cases[] = {
      {"unknown reference: plain pixels", 0, 0, 1280, 720, {240, 135, 20, 10}},
      {"reference of the frame's own size", 320, 180, 320, 180, {240, 135, 20, 10}},
      {"four times larger frame", 320, 180, 1280, 720, {960, 540, 80, 40}},
      {"half as large frame", 320, 180, 160, 90, {120, 68, 10, 5}},
      {"only a height unknown: plain pixels", 320, 0, 1280, 720, {240, 135, 20, 10}},
      {"an odd source's even-cut preview is the same picture", 320, 180, 321, 181,
       {240, 135, 20, 10}},
  };
  for (const auto &c : cases) {
    TRenderJob job = image;
    job.MarkRefWidth = c.refW;
    job.MarkRefHeight = c.refH;
    QImage f = Frame(c.frameW, c.frameH, white);
    RenderFrame(f, job);
    EXPECT_EQ(changed(f, white), c.box) << c.what;
  }

  // The text grows with the frame: its ink on a four times larger frame is four times as far
  // and four times as large, give or take the glyphs' hinting.
  TRenderJob text;
  text.MarkText = "WATERMARK";
  text.MarkFont.Size = 12;
  text.MarkTextX = 100;
  text.MarkTextY = 60;
  text.MarkRefWidth = 320;
  text.MarkRefHeight = 180;
  QImage small = Frame(320, 180, white), large = Frame(1280, 720, white);
  RenderFrame(small, text);
  RenderFrame(large, text);
  const QRect a = changed(small, white), b = changed(large, white);
  // Stops the test here if no text was drawn, as the tolerances below are shares of this box and
  // would shrink to zero.
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NEAR(b.left(), 4 * a.left(), 4);
  EXPECT_NEAR(b.top(), 4 * a.top(), 4);
  EXPECT_NEAR(b.width(), 4 * a.width(), 0.06 * 4 * a.width());
  // Height gets the wider share because the line is much lower than it is wide, so a pixel of
  // rounding weighs more. Ink 10 pixels high may miss 40 by 4.8.
  EXPECT_NEAR(b.height(), 4 * a.height(), 0.12 * 4 * a.height());

  // The same picture size as the reference draws exactly what plain pixels draw.
  TRenderJob plain = text;
  plain.MarkRefWidth = plain.MarkRefHeight = 0;
  QImage same = Frame(320, 180, white);
  RenderFrame(same, plain);
  EXPECT_EQ(same, small);
}

TEST_F(RendererTest, LogosWithTransparencyBlendByTheirOwnAlpha) {
  // Left half opaque red, right half transparent.
  QImage logo(4, 2, QImage::Format_ARGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) logo.setPixelColor(x, y, QColor(255, 0, 0, x < 2 ? 255 : 0));
  const std::string png = dir.filePath("logo.png").toStdString();
  ASSERT_TRUE(logo.save(QString::fromStdString(png), "PNG"));
  const std::string bmp = dir.filePath("logo.bmp").toStdString();
  ASSERT_TRUE(logo.save(QString::fromStdString(bmp), "BMP"));
  const std::string jpg = dir.filePath("logo.jpg").toStdString();
  ASSERT_TRUE(logo.save(QString::fromStdString(jpg), "JPEG"));

  // The format of the loaded picture tells whether it brings its own alpha: RGBA8888 for the PNG,
  // plain BGR888 for the other two, though all were saved from the same logo.
  EXPECT_EQ(LoadWatermarkImage(png)->format(), QImage::Format_RGBA8888);
  EXPECT_EQ(LoadWatermarkImage(bmp)->format(), QImage::Format_BGR888) << "bitmaps stay opaque";
  EXPECT_EQ(LoadWatermarkImage(jpg)->format(), QImage::Format_BGR888);

  const Bgr grey{100, 100, 100};
  const struct {
    const char *what;
    int style, alpha;
    // The style 1 values fit weights out of 256: at 128 red is (100 * 128 + 255 * 128) / 256 =
    // 177, and at 255 it is 254, just short of the logo's 255. Style 2 still multiplies at alpha
    // 0, so the job's opacity plays no part in it.
    Bgr opaque, clear; // the frame under the opaque and the transparent half
  } cases[] = {
      {"style 1, full opacity", 1, 255, {0, 0, 254}, grey},
      {"style 1, half opacity", 1, 128, {50, 50, 177}, grey},
      {"style 1, no opacity", 1, 0, grey, grey},
      {"style 2 multiplies where opaque", 2, 0, {0, 0, 100}, grey},
  };
  for (const auto &c : cases) {
    TRenderJob job;
    job.MarkImageFile = png;
    job.MarkImageStyle = c.style;
    job.MarkImageAlpha = c.alpha;
    QImage f = Frame(4, 2, grey);
    RenderFrame(f, job);
    EXPECT_EQ(PixelAt(f, 0, 1), c.opaque) << c.what;
    EXPECT_EQ(PixelAt(f, 3, 1), c.clear) << c.what;
  }
}

// A frame drawn a band at a time, as the conversion draws it, each band in a buffer of its own:
// rows outside the marked ones go two at a time (or not at all when they take no change), so
// that a watermark reaching past them would lose whatever it drew there.
QImage drawnInBands(const TRenderPlan &plan, const QImage &source) {
  QImage out = source.copy();
  // The marked rows run from markTop up to but not including markBottom; equal values mean that
  // there are none.
  const auto [markTop, markBottom] = plan.MarkedRows();
  int y = 0;
  while (y < out.height()) {
    // The marked rows go as one band, and the bands above are cut short so that none straddles its
    // top. With rows 5 to 19 marked, the bands start at 0, 2, 4, 5, 20, 22 and so on.
    const int rows = y == markTop && markTop < markBottom ? markBottom - markTop
                                                         : std::min(2, (y < markTop ? markTop : out.height()) - y);
    // Rows that take no change are left out, as the conversion leaves them.
    if (y != markTop && !plan.ChangesEveryRow()) {
      y += rows;
      continue;
    }
    QImage band = out.copy(0, y, out.width(), rows);
    // The plan was made for the whole frame, so it is told at which row of it the band begins;
    // without that the marks would land at the wrong height.
    plan.Render(band, y);
    // Copied row by row, pixels only, so that neither picture's row padding matters.
    for (int r = 0; r < rows; ++r)
      std::memcpy(out.scanLine(y + r), band.constScanLine(r), size_t(out.width()) * 3);
    y += rows;
  }
  return out;
}

TEST_F(RendererTest, FramesDrawnInBandsGetTheBytesOfFramesDrawnWhole) {
  EnsureGui();
  TRenderJob effects;
  effects.Brightness = 300;
  effects.Contrast = 20;
  effects.Saturation = 180;
  effects.Exposure = 40;
  TRenderJob text = effects;
  // The accent reaches high and the j, q and bar reach low, so marked rows reckoned too narrowly
  // would cut off ink and show as a difference.
  text.MarkText = "Égypte jq|";
  text.MarkFont.Size = 16;
  text.MarkFont.Color = 0x20F040;
  text.MarkFont.Italic = true;
  text.MarkFont.Underline = true;
  text.MarkTextX = 30;
  text.MarkTextY = 70;
  const std::string logo = bitmap("logo.bmp", 24, 12, {200, 30, 90});
  const struct {
    const char *what;
    std::function<void(TRenderJob &)> change;
  } cases[] = {
      {"effects alone", [](TRenderJob &) {}},
      {"text, effects after it", [](TRenderJob &j) { j.ProcessText = true; }},
      {"text over the top edge", [](TRenderJob &j) { j.MarkTextY = -12; }},
      {"text over the bottom edge", [](TRenderJob &j) { j.MarkTextY = 150; }},
      {"text wholly below the frame", [](TRenderJob &j) { j.MarkTextY = 400; }},
      {"text alone, without effects",
       [](TRenderJob &j) { j.Brightness = NeutralBrightness, j.Contrast = NeutralContrast,
                           j.Saturation = NeutralSaturation, j.Exposure = NeutralExposure; }},
      {"text and a logo far below it, effects between them",
       [&](TRenderJob &j) { j.MarkImageFile = logo, j.MarkImageX = 100, j.MarkImageY = 140, j.ProcessImage = true; }},
      {"text and logo placed on a smaller preview",
       [&](TRenderJob &j) {
         // The frame is twice the 120 x 80 reference, so the logo belongs at (100, 40) with 48 x
         // 24 pixels, and the marked rows must follow the scaled places.
         j.MarkImageFile = logo, j.MarkImageX = 50, j.MarkImageY = 20, j.MarkRefWidth = 120, j.MarkRefHeight = 80;
       }},
  };
  const QImage source = noise(240, 160);
  for (const auto &c : cases) {
    // Each case changes a copy of the text job, so nothing carries over to the next.
    TRenderJob job = text;
    c.change(job);
    QImage whole = source.copy();
    RenderFrame(whole, job);
    const TRenderPlan plan(job, source.width(), source.height());
    EXPECT_EQ(drawnInBands(plan, source), whole) << c.what;
  }
  // The marked rows are the text's neighbourhood, not the frame: the rest takes the effects alone.
  const auto [top, bottom] = TRenderPlan(text, 240, 160).MarkedRows();
  EXPECT_LE(top, 70);
  // 16 is the font size, so the marked rows must reach at least that far below the text's top at
  // row 70.
  EXPECT_GT(bottom, 70 + 16);
  EXPECT_LT(bottom - top, 160);
  EXPECT_EQ(TRenderPlan(effects, 240, 160).MarkedRows(), std::make_pair(0, 0));
}

} // namespace
