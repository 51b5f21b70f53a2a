// Snapshot files for the preview pane and the progress window, written by one set of rules.
// The pictures come from the caller; this file only scales the small one, names and saves.
#include "formats/snapshot.h"

#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "formats/global.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "media/ffutils.h"

namespace fs = std::filesystem;

QImage MakeSmallSnapshot(const QImage &frame, int width, int height) {
  if (frame.isNull() || width <= 0 || height <= 0) return QImage();
  // Rounded rather than cut, so that 16:9 in the box is 243 x 137, not 243 x 136.
  const double scale = std::min(double(width) / frame.width(), double(height) / frame.height());
  const int w = std::clamp(int(std::lround(frame.width() * scale)), 1, width);
  const int h = std::clamp(int(std::lround(frame.height() * scale)), 1, height);
  return frame.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB32);
}

std::string SnapshotStem(const std::string &sourcePath, int64_t positionUs) {
  std::string stem = fs::path(sourcePath).stem().string();
  if (stem.empty()) stem = "Snapshot";
  if (positionUs >= 0) {
    // The play-time text with '-' for ':', which some file systems refuse.
    std::string time = FormatPlayTime(positionUs);
    std::replace(time.begin(), time.end(), ':', '-');
    stem += "_" + time;
  }
  return stem;
}

namespace {

struct Planned {
  const QImage *picture;
  const char *suffix; // after the stem
  const char *format;
  int quality;        // -1: the format's own
};

bool taken(const std::string &path, const TOutputNameSources &sources) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) || (sources.Taken && sources.Taken(path));
}

} // namespace

TSnapshotResult SaveSnapshots(const QImage &full, const QImage &small,
                              const std::string &sourcePath, int64_t positionUs,
                              const TOutputNameSources &sources) {
  TSnapshotResult result;
  if (full.isNull() || full.width() <= 0 || full.height() <= 0) return result;
  const TIniFile ini(sources.SettingsFile.empty() ? GlobalObject().SettingsFile()
                                                  : sources.SettingsFile);
  // A switch counts only when it is exactly 1: 2 or "yes" is off.
  auto on = [&](const char *key) { return ini.ReadInteger(SettingsSection, key, 1) == 1; };
  const bool fullSize = on("snapFullSize"), smallSize = on("snapSmallSize");
  const bool bmp = on("snapBmp"), jpg = on("snapJpg");
  const int quality = std::clamp(ini.ReadInteger(SettingsSection, "jpgCmp", 30), 1, 100);

  result.Folder = EnsureSettingsFolder("SnapOutPutDir", DefaultOutputFolder(), sources);
  // BMP files of 24-bit pixels, as every viewer reads them.
  const QImage fullRgb = full.convertToFormat(QImage::Format_RGB888);
  const QImage smallRgb = small.convertToFormat(QImage::Format_RGB888);
  std::vector<Planned> plan;
  const bool withSmall = smallSize && !small.isNull();
  if (fullSize && bmp) plan.push_back({&fullRgb, "_full.bmp", "bmp", -1});
  if (withSmall && bmp) plan.push_back({&smallRgb, "_small.bmp", "bmp", -1});
  if (fullSize && jpg) plan.push_back({&fullRgb, "_full.jpg", "jpeg", quality});
  if (withSmall && jpg) plan.push_back({&smallRgb, "_small.jpg", "jpeg", quality});
  if (plan.empty()) return result;

  const std::string base = result.Folder + SnapshotStem(sourcePath, positionUs);
  std::string stem = base;
  auto anyTaken = [&] {
    return std::any_of(plan.begin(), plan.end(),
                       [&](const Planned &p) { return taken(stem + p.suffix, sources); });
  };
  for (int n = 1; anyTaken(); ++n) stem = base + "_" + std::to_string(n);

  for (const Planned &p : plan) {
    const std::string path = stem + p.suffix;
    QImageWriter writer(QString::fromStdString(path), p.format);
    if (p.quality >= 0) writer.setQuality(p.quality);
    if (!writer.write(*p.picture))
      throw std::runtime_error("Cannot write " + path + ": " + writer.errorString().toStdString());
    result.Written.push_back(path);
  }
  return result;
}

TSnapshotResult SaveSnapshots(const QImage &full, const QImage &small,
                              const TOutputNameSources &sources) {
  return SaveSnapshots(full, small, std::string(), -1, sources);
}
