// Changes of decoded pictures made a band of rows at a time: how pictures are cut, what reaches
// the output, rows nothing changes, failures, and pictures the band converters do not take.
#include "paths_support.h"

#include "engine/picture_rows.h"
#include "fixtures/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace ts;

namespace {

bool Red(const uint8_t *rgb) { return rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60; }

std::string Rgb(const uint8_t *rgb) {
  return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// Paints the box [8, 40) x [8, 40) red, asks for its rows whole, and writes down every band it
// is given, per picture.
class RedBox : public TPictureRows {
public:
  explicit RedBox(bool others) : others_(others) {}

  std::pair<int, int> WholeRows(int, int) override {
    Bands.emplace_back();
    asked_ = true;
    return {8, 40};
  }
  bool ChangesOtherRows() const override { return others_; }
  void ChangeRows(QImage &rows, int top, int width, int height) override {
    if (top == 0 && !asked_) Bands.emplace_back(); // a picture changed whole asks for no band
    asked_ = false;
    Bands.back().push_back({top, rows.height()});
    Sizes.push_back({width, height});
    if (Fail && Fail(int(Bands.size()))) throw std::runtime_error("rows trouble");
    for (int y = std::max(8, top); y < std::min(40, top + rows.height()); ++y)
      for (int x = 8; x < 40; ++x) rows.setPixelColor(x, y - top, QColor(255, 0, 0));
  }

  std::vector<std::vector<std::pair<int, int>>> Bands; // per picture: (top, rows)
  std::vector<std::pair<int, int>> Sizes;
  std::function<bool(int picture)> Fail;

private:
  bool others_;
  bool asked_ = false;
};

// Converts `source` losslessly, so that what the change did reaches the file untouched.
TRunResult ConvertLossless(const std::string &source, const std::string &out, std::shared_ptr<TPictureRows> rows) {
  TCustomFFmpeg engine;
  Prepare(engine);
  const std::string error = Open(engine, source, {}, out, {{"vcodec", "ffv1"}, {"an", "1"}});
  if (!error.empty()) return {false, true, error};
  engine.PictureRows = std::move(rows);
  return engine.Run();
}

} // namespace

TEST(PictureBands, EveryRowOnceInOrderAndTheWholeRowsInOneBand) {
  using B = TPictureBand;
  const struct {
    const char *what;
    int height;
    std::pair<int, int> whole;
    int rows;
    std::vector<B> bands;
  } cases[] = {
      {"no whole rows", 40, {0, 0}, 16, {{0, 16}, {16, 16}, {32, 8}}},
      {"whole rows widened to even ones", 40, {13, 21}, 16, {{0, 12}, {12, 10, true}, {22, 16}, {38, 2}}},
      {"whole rows at the top", 20, {0, 5}, 16, {{0, 6, true}, {6, 14}}},
      {"whole rows past the end of an odd picture", 21, {15, 30}, 16, {{0, 14}, {14, 7, true}}},
      {"an odd picture's last band", 21, {0, 0}, 16, {{0, 16}, {16, 5}}},
      {"whole rows below the picture", 40, {50, 60}, 16, {{0, 16}, {16, 16}, {32, 8}}},
      {"whole rows the wrong way round", 40, {30, 10}, 16, {{0, 16}, {16, 14}, {30, 10}}},
      {"an odd band size", 5, {0, 0}, 3, {{0, 2}, {2, 2}, {4, 1}}},
      {"no picture", 0, {0, 4}, 16, {}},
  };
  for (const auto &c : cases) {
    const std::vector<B> got = PictureBands(c.height, c.whole, c.rows);
    ASSERT_EQ(got.size(), c.bands.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Top, c.bands[i].Top) << c.what << ", band " << i;
      EXPECT_EQ(got[i].Rows, c.bands[i].Rows) << c.what << ", band " << i;
      EXPECT_EQ(got[i].Whole, c.bands[i].Whole) << c.what << ", band " << i;
    }
  }
}

// The change is encoded, every picture's rows come once and in order with the asked rows in one
// band, and without a change of the other rows they are never converted: they keep the bytes a
// conversion without any change gives them.
TEST(PictureRows, TheChangeReachesTheOutputAndOtherRowsKeepTheirBytes) {
  const std::string dir = TempDir(), source = fixtures::Path("av.mkv");
  ASSERT_FALSE(ConvertLossless(source, dir + "/plain.mkv", nullptr).Failed);
  const paths::Picture plain = paths::FirstPicture(dir + "/plain.mkv");
  ASSERT_EQ(plain.Height, 240);

  for (bool others : {false, true}) {
    SCOPED_TRACE(others ? "other rows changed" : "other rows kept");
    auto box = std::make_shared<RedBox>(others);
    const std::string out = dir + (others ? "/all.mkv" : "/band.mkv");
    TRunResult r = ConvertLossless(source, out, box);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    ASSERT_EQ(box->Bands.size(), 50u) << "a picture was left out";
    for (const auto &bands : box->Bands) {
      if (!others) {
        EXPECT_EQ(bands, (std::vector<std::pair<int, int>>{{8, 32}})) << "only the asked rows are converted";
        continue;
      }
      int next = 0, whole = 0;
      for (const auto &[top, rows] : bands) {
        EXPECT_EQ(top, next);
        whole += top == 8 && rows == 32;
        next = top + rows;
      }
      EXPECT_EQ(next, 240);
      EXPECT_EQ(whole, 1) << "the asked rows did not come in one band";
    }
    EXPECT_EQ(box->Sizes.front(), std::make_pair(320, 240));

    for (const paths::Picture &p : {paths::FirstPicture(out), paths::LastPicture(out)})
      EXPECT_TRUE(Red(p.At(24, 24))) << Rgb(p.At(24, 24));
    const paths::Picture first = paths::FirstPicture(out);
    if (!others) {
      ASSERT_EQ(first.Rgb.size(), plain.Rgb.size());
      const size_t row = size_t(plain.Width) * 3;
      EXPECT_TRUE(std::equal(plain.Rgb.begin() + 40 * row, plain.Rgb.end(), first.Rgb.begin() + 40 * row))
          << "rows below the band changed";
      EXPECT_TRUE(std::equal(plain.Rgb.begin(), plain.Rgb.begin() + 8 * row, first.Rgb.begin()))
          << "rows above the band changed";
    }
  }
}

// A change that raises leaves that picture as it was and is tried again on the next one; the
// conversion goes on and says why.
TEST(PictureRows, APictureWhoseChangeRaisesStaysAsItWas) {
  LogCapture log;
  auto box = std::make_shared<RedBox>(true);
  box->Fail = [](int picture) { return picture == 1; };
  const std::string out = TempDir() + "/raised.mkv";
  TRunResult r = ConvertLossless(fixtures::Path("av.mkv"), out, box);
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_FALSE(Red(paths::FirstPicture(out).At(24, 24))) << "the failed picture was changed";
  EXPECT_TRUE(Red(paths::LastPicture(out).At(24, 24)));
  EXPECT_EQ(paths::CountLines(log.Text(), "Error occurs OnCustomHook: rows trouble"), 1) << log.Text();
}

// Pictures the band converters do not take (here 4:4:4) are changed whole, as one band.
TEST(PictureRows, OtherPictureFormatsAreChangedWhole) {
  fixtures::MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.vcodec = "ffv1";
  recipe.pixelFormat = "yuv444p";
  recipe.seconds = 0.4;
  const std::string source = fixtures::Make("full-chroma.mkv", recipe);
  auto box = std::make_shared<RedBox>(false);
  const std::string out = TempDir() + "/whole.mkv";
  TRunResult r = ConvertLossless(source, out, box);
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  ASSERT_FALSE(box->Bands.empty());
  for (const auto &bands : box->Bands) EXPECT_EQ(bands, (std::vector<std::pair<int, int>>{{0, 240}}));
  EXPECT_TRUE(Red(paths::FirstPicture(out).At(24, 24))) << Rgb(paths::FirstPicture(out).At(24, 24));
}

// Rows whose change is one table on every byte go through it without ChangeRows and come out
// as ChangeRows would have made them.
TEST(PictureRows, RowsThatTakeATableGetTheBytesChangeRowsGives) {
  struct Darker : TPictureRows {
    bool offer = false;
    int calls = 0;
    uint8_t table[256];
    Darker() {
      for (int i = 0; i < 256; ++i) table[i] = uint8_t(i * 3 / 5);
    }
    std::pair<int, int> WholeRows(int, int) override { return {100, 120}; }
    bool ChangesOtherRows() const override { return true; }
    const uint8_t *OtherRowsTable() const override { return offer ? table : nullptr; }
    void ChangeRows(QImage &rows, int top, int width, int) override {
      ++calls;
      for (int y = 0; y < rows.height(); ++y) {
        uint8_t *p = rows.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) p[x] = table[p[x]];
        // The whole rows get a mark the table alone would not give them.
        if (top + y >= 100 && top + y < 120) std::fill(p, p + 3 * 40, uint8_t(255));
      }
    }
  };
  const std::string dir = TempDir(), source = fixtures::Path("av.mkv");
  auto bitmapWay = std::make_shared<Darker>(), tableWay = std::make_shared<Darker>();
  tableWay->offer = true;
  ASSERT_FALSE(ConvertLossless(source, dir + "/bitmap.mkv", bitmapWay).Failed);
  ASSERT_FALSE(ConvertLossless(source, dir + "/table.mkv", tableWay).Failed);
  EXPECT_EQ(tableWay->calls, 50) << "only the whole rows take ChangeRows";
  EXPECT_GT(bitmapWay->calls, 50 * 10);
  for (auto picture : {&paths::FirstPicture, &paths::LastPicture}) {
    const paths::Picture a = picture(dir + "/bitmap.mkv"), b = picture(dir + "/table.mkv");
    ASSERT_EQ(a.Height, 240);
    EXPECT_TRUE(a.Rgb == b.Rgb);
  }
  EXPECT_GT(paths::FirstPicture(dir + "/table.mkv").At(10, 110)[0], 200) << "the mark is missing";
}

// With deinterlacing the change comes after it, on the picture work, and still reaches every
// picture.
TEST(PictureRows, DeinterlacedPicturesAreChangedToo) {
  auto box = std::make_shared<RedBox>(false);
  TCustomFFmpeg engine;
  Prepare(engine);
  const std::string out = TempDir() + "/deinterlaced.mkv";
  ASSERT_EQ(Open(engine, fixtures::Path("av.mkv"), {}, out, {{"vcodec", "ffv1"}, {"an", "1"}, {"deinterlace", "1"}}), "");
  engine.PictureRows = box;
  TRunResult r = engine.Run();
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_EQ(box->Bands.size(), 50u);
  for (const paths::Picture &p : {paths::FirstPicture(out), paths::LastPicture(out)})
    EXPECT_TRUE(Red(p.At(24, 24))) << Rgb(p.At(24, 24));
}
