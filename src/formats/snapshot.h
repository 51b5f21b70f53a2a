// Saving snapshot pictures: the folder, the four switches, the file names and the JPEG
// quality from the settings file. Takes finished pictures; draws and shows nothing.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/output_name.h"

// The preview panel's size: small snapshots fit inside it.
inline constexpr int SnapshotSmallWidth = 243;
inline constexpr int SnapshotSmallHeight = 171;

// The frame scaled to fit inside width x height with its own proportions (a 4:3 frame in
// the 243 x 171 box gives 228 x 171): no black bars that are not in the video. A null
// frame gives a null picture.
QImage MakeSmallSnapshot(const QImage &frame, int width = SnapshotSmallWidth,
                         int height = SnapshotSmallHeight);

struct TSnapshotResult {
  std::string Folder;              // ends with "/"
  std::vector<std::string> Written; // full paths, in the order written
};

// The name every file of one snapshot starts with: the source's file name without its
// last extension ("Snapshot" without a source), then "_" and the position as
// HH-MM-SS.mmm (hours two digits, more when needed; none when the position is negative).
std::string SnapshotStem(const std::string &sourcePath, int64_t positionUs);

// Writes <stem>_full.bmp, <stem>_small.bmp, <stem>_full.jpg and <stem>_small.jpg into
// "SnapOutPutDir" as "snapFullSize", "snapSmallSize", "snapBmp" and "snapJpg" allow (a
// switch is on only when it holds exactly 1), JPEG at "jpgCmp" quality. When any of the
// files to be written exists (or `sources.Taken` claims it), the stem gets "_1", "_2" ...
// up to the first number free for all of them, so nothing is overwritten and the pictures
// of one snapshot keep one name. Nothing is written for a full picture without pixels;
// a null small picture is left out.
// Throws std::runtime_error naming the file when a picture cannot be written.
TSnapshotResult SaveSnapshots(const QImage &full, const QImage &small,
                              const std::string &sourcePath, int64_t positionUs,
                              const TOutputNameSources &sources = {});
// Without a known source or position: "Snapshot_full.jpg", "Snapshot_1_full.jpg" ...
TSnapshotResult SaveSnapshots(const QImage &full, const QImage &small,
                              const TOutputNameSources &sources = {});
