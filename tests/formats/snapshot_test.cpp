// Snapshot files: the switches and quality from the settings, names made of the source
// and the position that never overwrite an earlier snapshot, and a small picture that
// keeps the frame's shape.
#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/inifile.h"
#include "formats/settings.h"
#include "formats/snapshot.h"
#include "test_files.h"

using formats_test::ScratchDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const std::string &folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto &entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

QImage solid(int width, int height, QColor colour) {
  QImage frame(width, height, QImage::Format_BGR888);
  frame.fill(colour);
  return frame;
}

// A settings file of the test's own naming the snapshot folder.
struct SnapSettings {
  ScratchDir dir;
  std::string folder = dir.File("snaps");
  TOutputNameSources sources;
  SnapSettings() {
    sources.SettingsFile = dir.File("settings.ini");
    Ini().WriteString(SettingsSection, "SnapOutPutDir", folder);
  }
  TIniFile Ini() const { return TIniFile(sources.SettingsFile); }
};

constexpr int64_t kAt = 83456000; // 00:01:23.456

} // namespace

TEST(Snapshot, TheSwitchesChooseTheFiles) {
  struct Case {
    const char *name;
    const char *full, *small, *bmp, *jpg; // "" leaves the key out
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"defaults", "", "", "", "",
       {"clip_00-01-23.456_full.bmp", "clip_00-01-23.456_full.jpg", "clip_00-01-23.456_small.bmp",
        "clip_00-01-23.456_small.jpg"}},
      {"jpeg only", "1", "1", "0", "1",
       {"clip_00-01-23.456_full.jpg", "clip_00-01-23.456_small.jpg"}},
      {"2 is off", "2", "1", "1", "1",
       {"clip_00-01-23.456_small.bmp", "clip_00-01-23.456_small.jpg"}},
      {"full bitmap only", "1", "0", "1", "0", {"clip_00-01-23.456_full.bmp"}},
      {"everything off", "0", "0", "1", "1", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SnapSettings s;
    const std::pair<const char *, const char *> switches[] = {
        {"snapFullSize", c.full}, {"snapSmallSize", c.small}, {"snapBmp", c.bmp},
        {"snapJpg", c.jpg}};
    for (const auto &[key, value] : switches)
      if (*value) s.Ini().WriteString(SettingsSection, key, value);
    const QImage frame = solid(64, 48, QColor(200, 30, 30));
    const TSnapshotResult r =
        SaveSnapshots(frame, MakeSmallSnapshot(frame), "/media/clip.avi", kAt, s.sources);
    EXPECT_EQ(r.Folder, s.folder + "/");
    EXPECT_EQ(namesIn(s.folder), c.files);
    ASSERT_EQ(r.Written.size(), c.files.size());
    for (const std::string &path : r.Written) {
      SCOPED_TRACE(path);
      EXPECT_EQ(path.rfind(s.folder + "/", 0), 0u) << "the result gives full paths";
      const QImage read(QString::fromStdString(path));
      ASSERT_FALSE(read.isNull());
      const bool isFull = path.find("_full.") != std::string::npos;
      EXPECT_EQ(read.size(), isFull ? QSize(64, 48) : QSize(228, 171));
      EXPECT_LT(std::abs(read.pixelColor(10, 10).red() - 200), 12);
    }
  }
}

TEST(Snapshot, NamesCarryTheSourceAndThePosition) {
  struct Case {
    std::string source;
    int64_t position;
    std::string stem;
  };
  const Case cases[] = {
      {"/media/clip.avi", kAt, "clip_00-01-23.456"},
      {"/m/a.b.mkv", 3723456789, "a.b_01-02-03.456"},          // only the last extension goes
      {"/m/long.ts", int64_t(100) * 3600 * 1000000, "long_100-00-00.000"}, // hours grow
      {"/m/noext", 999, "noext_00-00-00.000"},
      {"", 0, "Snapshot_00-00-00.000"},                       // no source: the old name
      {"/m/clip.avi", -1, "clip"},                            // no position known
  };
  for (const Case &c : cases)
    EXPECT_EQ(SnapshotStem(c.source, c.position), c.stem) << c.source << " at " << c.position;
}

TEST(Snapshot, LaterSnapshotsAreNumberedInsteadOfOverwriting) {
  SnapSettings s;
  s.Ini().WriteInteger(SettingsSection, "snapBmp", 0);
  const std::string stem = s.folder + "/clip_00-01-23.456";
  auto shoot = [&](QColor colour) {
    const QImage frame = solid(32, 24, colour);
    return SaveSnapshots(frame, MakeSmallSnapshot(frame), "/m/clip.avi", kAt, s.sources).Written;
  };
  const std::vector<std::string> first = shoot(Qt::red);
  const std::vector<std::string> second = shoot(Qt::blue);
  EXPECT_EQ(first, (std::vector<std::string>{stem + "_full.jpg", stem + "_small.jpg"}));
  EXPECT_EQ(second, (std::vector<std::string>{stem + "_1_full.jpg", stem + "_1_small.jpg"}));
  // The first snapshot is still the red one.
  EXPECT_GT(QImage(QString::fromStdString(first[0])).pixelColor(5, 5).red(), 200);
  EXPECT_GT(QImage(QString::fromStdString(second[0])).pixelColor(5, 5).blue(), 200);

  // One picture of a set in the way moves the whole set on, so its pictures share a name.
  fs::remove(stem + "_1_full.jpg");
  const std::vector<std::string> third = shoot(Qt::green);
  EXPECT_EQ(third, (std::vector<std::string>{stem + "_2_full.jpg", stem + "_2_small.jpg"}));

  // Names another writer has promised count as taken too.
  std::set<std::string> promised = {stem + "_3_small.jpg"};
  s.sources.Taken = [&](const std::string &path) { return promised.count(path) > 0; };
  fs::remove(stem + "_1_small.jpg");
  EXPECT_EQ(shoot(Qt::white).front(), stem + "_1_full.jpg");
  EXPECT_EQ(shoot(Qt::white).front(), stem + "_4_full.jpg");
}

TEST(Snapshot, QualityFollowsTheSetting) {
  SnapSettings s;
  s.Ini().WriteInteger(SettingsSection, "snapBmp", 0);
  s.Ini().WriteInteger(SettingsSection, "snapSmallSize", 0);
  QImage frame(320, 240, QImage::Format_RGB32);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      frame.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
  auto size = [&](int quality) {
    s.Ini().WriteInteger(SettingsSection, "jpgCmp", quality);
    const TSnapshotResult r = SaveSnapshots(frame, QImage(), "/m/clip.avi", kAt, s.sources);
    EXPECT_EQ(r.Written.size(), 1u);
    return r.Written.empty() ? 0 : fs::file_size(r.Written.front());
  };
  const auto low = size(10);
  const auto high = size(95);
  EXPECT_LT(low, high);
}

TEST(Snapshot, TheSmallPictureKeepsTheFramesShape) {
  struct Case {
    int width, height;
    QSize small;
  };
  const Case cases[] = {
      {64, 48, {228, 171}},    // 4:3 is bounded by the height
      {1920, 1080, {243, 137}}, // 16:9 by the width
      {100, 400, {43, 171}},   // portrait
      {10, 10, {171, 171}},    // small frames grow to the box
      {243, 171, {243, 171}},  // the box's own shape fills it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Left half red, right half blue: nothing is cut off and nothing is added around.
    QImage frame = solid(c.width, c.height, Qt::red);
    for (int y = 0; y < c.height; ++y)
      for (int x = c.width / 2; x < c.width; ++x) frame.setPixelColor(x, y, Qt::blue);
    const QImage small = MakeSmallSnapshot(frame);
    ASSERT_EQ(small.size(), c.small);
    const int y = small.height() / 2;
    EXPECT_GT(small.pixelColor(small.width() / 4, y).red(), 200);
    EXPECT_GT(small.pixelColor(small.width() * 3 / 4, y).blue(), 200);
    EXPECT_GT(small.pixelColor(0, 0).red(), 200) << "no border around the picture";
    EXPECT_GT(small.pixelColor(small.width() - 1, small.height() - 1).blue(), 200);
  }
  EXPECT_TRUE(MakeSmallSnapshot(QImage()).isNull());
}

TEST(Snapshot, APictureThatCannotBeWrittenIsReportedByName) {
  SnapSettings s;
  // A folder that exists but takes no new files, whoever the process runs as.
  s.Ini().WriteString(SettingsSection, "SnapOutPutDir", "/proc/self");
  const QImage frame = solid(32, 24, Qt::red);
  try {
    SaveSnapshots(frame, MakeSmallSnapshot(frame), "/m/clip.avi", kAt, s.sources);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("/proc/self/clip_00-01-23.456_full.bmp"), std::string::npos) << text;
  }
}
