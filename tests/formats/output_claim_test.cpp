// Output names taken for good (create-exclusive), so that runs at the same time never share one.
// The naming rule itself (markers, numbering, folders) is checked with the file list.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "formats/output_name.h"
#include "formats/settings.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using formats_test::ScratchDir;

class OutputClaim : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(dir.File("out"));
    TAppSettings(dir.File("settings.ini")).SetOutPutDir(dir.File("out"));
    sources.SettingsFile = dir.File("settings.ini");
    sources.Claim = ClaimOutputFile;
  }
  ScratchDir dir;
  TOutputNameSources sources;
};

TEST_F(OutputClaim, TheChosenNameIsCreatedEmptyAndTheNextCallerGetsAnother) {
  const std::string first = MakeOutputName("/a/clip.avi", ".mp4", sources);
  const std::string second = MakeOutputName("/b/clip.mkv", ".mp4", sources);
  EXPECT_EQ(first, dir.File("out/clip_(new).mp4"));
  EXPECT_EQ(second, dir.File("out/clip_(new_1).mp4"));
  for (const std::string &name : {first, second}) {
    ASSERT_TRUE(fs::exists(name)) << name;
    EXPECT_EQ(fs::file_size(name), 0u) << name;
  }
}

TEST_F(OutputClaim, ANameTakenBetweenTheCheckAndTheClaimIsPassedOver) {
  // Another run creates the free name just before this one claims it: the existence check
  // alone would hand out the same name twice.
  const std::string raced = dir.File("out/clip_(new).mp4");
  int claims = 0;
  sources.Claim = [&](const std::string &path) {
    if (claims++ == 0) formats_test::WriteText(raced, "the other run's output");
    return ClaimOutputFile(path);
  };
  EXPECT_EQ(MakeOutputName("/a/clip.avi", ".mp4", sources), dir.File("out/clip_(new_1).mp4"));
  EXPECT_EQ(formats_test::ReadText(raced), "the other run's output");
}

TEST_F(OutputClaim, ANameThatCannotBeCreatedFailsWithTheReasonInsteadOfLoopingOn) {
  // Every numbered name is as impossible as the first: only the reason can end the search.
  const std::string stem(300, 'x');
  try {
    MakeOutputName("/a/" + stem + ".avi", ".mp4", sources);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(stem + "_(new).mp4"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("File name too long"), std::string::npos) << e.what();
  }
}

} // namespace
