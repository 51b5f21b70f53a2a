// The file list's model without a view: adding through a probe, the texts of the columns, the
// check commands, and outcomes with their reasons.
#include "formats/file_list_model.h"

#include <gtest/gtest.h>

#include <map>

#include "test_files.h"

using namespace formats_test;

namespace {

QString cell(const TFileListModel &m, int row, int col, int role = Qt::DisplayRole) {
  return m.data(m.index(row, col), role).toString();
}

// A probe that knows some files' lengths and refuses every other one with a reason.
TListProbe probeOf(std::map<std::string, int64_t> lengths) {
  return [lengths](const std::string &path, std::string &why) -> std::optional<int64_t> {
    const auto it = lengths.find(path);
    if (it != lengths.end()) return it->second;
    why = "Invalid data found when processing input";
    return std::nullopt;
  };
}

std::string namer(const TlvFilesRecord &rec) { return "/out/" + rec.SourceFile.substr(3) + ".mp4"; }

} // namespace

TEST(FileListModel, LengthsShowAsClockTextsRoundedToTheNearestSecond) {
  const struct {
    int64_t Microseconds;
    const char *Text;
  } cases[] = {{0, "0:00:00"},          {9970000, "0:00:10"},       {125900000, "0:02:06"},
               {3725600000, "1:02:06"}, {-5, "0:00:00"},            {2500000, "0:00:03"},
               {2499999, "0:00:02"},    {470000, "0:00:00"},        {600000, "0:00:01"},
               {3599500000, "1:00:00"}, {INT64_MAX, "2562047788:00:55"}};
  for (const auto &c : cases) EXPECT_EQ(ListLengthText(c.Microseconds), c.Text) << c.Microseconds;
}

TEST(FileListModel, AddTakesReadableFilesOnceAndSaysWhyTheOthersWereNot) {
  ScratchDir dir;
  TFileListModel model;
  const auto probe = probeOf({{"/m/a.avi", 125900000}, {"/m/A.avi", 2000000}});
  const auto rejected = AddSources(model, {"/m/a.avi", "/m/a.avi", dir.Path(), "/m/bad.bin", "/m/A.avi"},
                                   probe, namer, "pan");
  ASSERT_EQ(model.Count(), 2); // the same path once, the folder passed over, letter case counts
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].Path, "/m/bad.bin");
  EXPECT_EQ(rejected[0].Reason, "Invalid data found when processing input");

  EXPECT_EQ(cell(model, 0, fcSource), "/m/a.avi");
  EXPECT_EQ(cell(model, 0, fcSource, Qt::ToolTipRole), "/m/a.avi"); // the whole path
  EXPECT_EQ(cell(model, 0, fcLength), "0:02:06");
  EXPECT_EQ(cell(model, 0, fcTrimmed), "0:02:06");
  EXPECT_EQ(cell(model, 0, fcDestination), "a.avi.mp4");
  EXPECT_EQ(cell(model, 0, fcProgress), "");
  EXPECT_TRUE(model.Checked(1));
  const TlvFilesRecord &rec = model.At(1).Record;
  EXPECT_EQ(rec.OpenIndex, 4);
  EXPECT_EQ(rec.DurationSec, 2);
  EXPECT_EQ(rec.ZoomMode, "pan");
  EXPECT_EQ(rec.DestFile, "/out/A.avi.mp4");

  // Adding them again adds nothing.
  EXPECT_TRUE(AddSources(model, {"/m/a.avi", "/m/A.avi"}, probe, namer, "lbox").empty());
  EXPECT_EQ(model.Count(), 2);
}

TEST(FileListModel, TrimmedLengthFollowsTheRecord) {
  TFileListModel model;
  AddSources(model, {"/m/a.avi"}, probeOf({{"/m/a.avi", 60000000}}), namer, "lbox");
  model.Record(0).TrimStart = 10000000;
  model.RecordChanged(0);
  EXPECT_EQ(cell(model, 0, fcTrimmed), "0:00:50"); // to the end
  model.Record(0).TrimLength = 20000000;
  EXPECT_EQ(cell(model, 0, fcTrimmed), "0:00:20");
}

TEST(FileListModel, CheckCommandsAndRemovingRows) {
  TFileListModel model;
  AddSources(model, {"/m/1", "/m/2", "/m/3"}, probeOf({{"/m/1", 1}, {"/m/2", 1}, {"/m/3", 1}}),
             namer, "lbox");
  auto checks = [&] {
    std::string s;
    for (int i = 0; i < model.Count(); ++i) s += model.Checked(i) ? '1' : '0';
    return s;
  };
  // Each change of the checks is told once (the window names the rows again then), and the
  // rows are named in Start's order: the checked ones first.
  int told = 0;
  QObject::connect(&model, &TFileListModel::ChecksChanged, [&] { ++told; });
  // The view's check box goes through setData.
  EXPECT_TRUE(model.setData(model.index(1, fcSource), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(checks(), "101");
  EXPECT_EQ(model.NamingOrder(), std::vector<int>({0, 2, 1}));
  model.SetChecked(1, false); // no change: nothing told
  EXPECT_EQ(told, 1);
  model.CheckAll(2);
  EXPECT_EQ(checks(), "010");
  EXPECT_EQ(told, 2); // once for the whole list
  EXPECT_EQ(model.NamingOrder(), std::vector<int>({1, 0, 2}));
  model.CheckAll(1);
  EXPECT_EQ(checks(), "111");
  model.CheckAll(1);
  EXPECT_EQ(told, 3);
  model.CheckAll(0);
  EXPECT_EQ(checks(), "000");
  EXPECT_EQ(model.NamingOrder(), std::vector<int>({0, 1, 2}));
  model.SetChecked(2, true);
  EXPECT_EQ(model.CheckedRows(), std::vector<int>({2}));
  EXPECT_EQ(model.NamingOrder(), std::vector<int>({2, 0, 1}));
  EXPECT_EQ(told, 5);
  EXPECT_THROW(model.SetDestinations({"/out/one"}), std::invalid_argument); // one per row
  model.Remove(0);
  EXPECT_EQ(cell(model, 0, fcSource), "/m/2");
  model.Remove(7); // no such row: nothing happens
  EXPECT_EQ(model.Count(), 2);
  model.Clear();
  EXPECT_EQ(model.Count(), 0);
}

TEST(FileListModel, OutcomesShowInTheProgressColumnWithTheirReasons) {
  TFileListModel model;
  AddSources(model, {"/m/1", "/m/2", "/m/3", "/m/4"},
             probeOf({{"/m/1", 1}, {"/m/2", 1}, {"/m/3", 1}, {"/m/4", 1}}), namer, "lbox");
  model.SetProgress(0, 40);
  EXPECT_EQ(cell(model, 0, fcProgress), "40%");
  model.SetOutcome(0, TRowOutcome::Finished);
  EXPECT_EQ(cell(model, 0, fcProgress), "100%");
  model.SetOutcome(1, TRowOutcome::Failed, "Permission denied");
  EXPECT_EQ(cell(model, 1, fcProgress), "failed");
  EXPECT_EQ(cell(model, 1, fcProgress, Qt::ToolTipRole), "Permission denied");
  EXPECT_EQ(cell(model, 1, fcSource, Qt::ToolTipRole), "/m/2\nPermission denied");
  model.SetProgress(2, 30);
  model.SetOutcome(2, TRowOutcome::Stopped);
  EXPECT_EQ(cell(model, 2, fcProgress), "30% stopped");
  model.SetOutcome(3, TRowOutcome::NotStarted);
  EXPECT_EQ(cell(model, 3, fcProgress), "not started");

  // The next run starts clean: no row keeps the last run's "100%".
  model.ResetRunState();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cell(model, i, fcProgress), "") << i;
}
