// The picks model of one format, driven without a window: what the ten controls show, the
// typing rules, the frame-size and number checks with their messages, the picks each
// change stores, Default, and one read of each file per Load.
#include "formats/format_picks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/catalogue.h"
#include "formats/global.h"
#include "formats/inifile.h"
#include "test_files.h"

using namespace formats_test;

namespace {

// Format 1 offers video and audio, format 2 audio only, format 3 the odd lists, format 4
// numbers that are not whole.
constexpr const char *profileText =
    "[formatInfo1]\n"
    "VideoSize=320x240,640x360,640x480\niVideoSize=1\n"
    "VideoBitRate=as source,768,1024\niVideoBitRate=1\n"
    "FrameRate=as source,25,29.97\niFrameRate=1\n"
    "VideoEncoder=MPEG-4,H264\niVideoEncoder=0\n"
    "SampleRate=as source,44100,48000\niSampleRate=1\n"
    "AudioBitRate=as source,96,128\niAudioBitRate=1\n"
    "AudioEncoder=AAC,MP3\niAudioEncoder=0\n"
    "Channel=as source,mono 1 channel,stereo 2 channels\niChannel=2\n"
    "Volume=50%,100%,150%\niVolume=1\n"
    "paraBitExact=TRUE\nparaMaxBitrate=0\nparaBufferSize=2000\nparaCoder=0\nparaGop=\n"
    "[formatInfo2]\n"
    "VideoSize=320x240,640x480\nVideoBitRate=768\nFrameRate=25\nVideoEncoder=\n"
    "SampleRate=44100,48000\nAudioBitRate=128\nAudioEncoder=MP3\nChannel=stereo 2 channels\n"
    "Volume=100%\n"
    "[formatInfo3]\n"
    "VideoSize=176x144\n"
    "VideoBitRate=null\n"
    "FrameRate=25,30,\n"
    "VideoEncoder=H264\n"
    "SampleRate=\n"
    "AudioBitRate=64,96\niAudioBitRate=9\n"
    "AudioEncoder=AMR_NB\n"
    "Channel=null\n"
    "Volume=50%\n"
    "[formatInfo4]\n"
    "VideoEncoder=H264\nparaLevel=high\nAudioEncoder=MP3\nVolume=abc%,225%\n";

// Members are built in the order they are declared: the two paths need dir, and picks needs both
// paths. Moving picks up would hand it strings that are not constructed yet.
struct PicksFixture : ::testing::Test {
  ScratchDir dir;
  std::string profile = dir.File("profile.ini"), settings = dir.File("settings.ini");
  TFormatPicks picks{profile, settings};

  // picks already exists when the profile is written. That works because the model reads its files
  // in Load, so each test must call Load before it looks at a control.
  PicksFixture() { WriteText(profile, profileText); }

  // The picks as the file holds them, read behind the model.
  std::string stored(int code, const std::string &key) const {
    // A new TIniFile for each call reads what is on disk, not the model's kept copy. The fallback
    // "<absent>" tells a missing key from one stored with an empty value.
    return TIniFile(settings).ReadString("formatInfo" + std::to_string(code), key, "<absent>");
  }
  // Writes past the model, as another program would; the model sees the value only after its next
  // Load.
  void store(int code, const std::string &key, const std::string &value) {
    TIniFile(settings).WriteString("formatInfo" + std::to_string(code), key, value);
  }
  // The refusals and key messages carry the application's title. The frame size correction has its
  // own title and is built in its own test.
  TPickMessage appMessage(const std::string &text, TPickIcon icon) const {
    return {text, GlobalObject().AppTitle(), icon};
  }
};

} // namespace

// No settings file exists here, so each selection comes from the profile's index key, such as
// iVideoSize=1 for "640x360". The profile has no zoom key; Letter Box is the model's own choice
// for a format without a stored mode.
TEST_F(PicksFixture, AFormatNeverAdjustedShowsTheProfileDefaultsAndZoomLetterBox) {
  picks.Load(1);
  const struct {
    TPickControl control;
    int selected;
    const char *text;
    size_t items;
    // The frame size, both bit rates and the sample rate take typed text; the other six can only
    // be picked from.
    bool editable;
  } cases[] = {
      {pcVideoSize, 1, "640x360", 3, true},      {pcVideoBitRate, 1, "768", 3, true},
      {pcFrameRate, 1, "25", 3, false},          {pcVideoEncoder, 0, "MPEG-4", 2, false},
      {pcZoom, 1, "Letter Box", 3, false},       {pcSampleRate, 1, "44100", 3, true},
      {pcAudioBitRate, 1, "96", 3, true},        {pcAudioEncoder, 0, "AAC", 2, false},
      {pcChannel, 2, "stereo 2 channels", 3, false}, {pcVolume, 1, "100%", 3, false},
  };
  for (const auto &c : cases) {
    const TPickControlState &s = picks.Control(c.control);
    EXPECT_TRUE(s.Enabled) << c.control;
    EXPECT_EQ(s.Selected, c.selected) << c.control;
    EXPECT_EQ(s.Text, c.text) << c.control;
    EXPECT_EQ(s.Items.size(), c.items) << c.control;
    EXPECT_EQ(s.Editable, c.editable) << c.control;
  }
  EXPECT_FALSE(std::filesystem::exists(settings)) << "showing the picks writes nothing";
}

// Frame size, bit rate and zoom are restored from their stored values, while channel, volume and
// frame rate are restored from their stored indexes. The two kinds fail differently when the
// stored entry fits no item.
TEST_F(PicksFixture, StoredPicksAreShownAsTheControlsShowThem) {
  store(1, "paraVideoSize", "1280x720"); // typed, no item
  // Both the key and the value match without regard to letter case, and the control then shows the
  // item's own spelling, "as source".
  store(1, "PARAVIDEOBITRATE", "as SOURCE"); // an item in another letter case
  store(1, "paraZoom", "center");        // no zoom item shows it
  store(1, "iChannel", "7");             // outside the list: no selection
  store(1, "iVolume", "x");              // not a number: the first item
  store(1, "iFrameRate", "2");
  picks.Load(1);
  EXPECT_EQ(picks.Control(pcVideoSize).Selected, -1);
  EXPECT_EQ(picks.Control(pcVideoSize).Text, "1280x720");
  EXPECT_EQ(picks.Control(pcVideoBitRate).Selected, 0);
  EXPECT_EQ(picks.Control(pcVideoBitRate).Text, "as source");
  // A stored mode that no item shows leaves the list enabled with nothing selected. The stored
  // mode itself is not replaced by showing it.
  EXPECT_TRUE(picks.Control(pcZoom).Enabled);
  EXPECT_EQ(picks.Control(pcZoom).Selected, -1);
  EXPECT_EQ(picks.Control(pcChannel).Selected, -1);
  EXPECT_EQ(picks.Control(pcChannel).Text, "");
  EXPECT_EQ(picks.Control(pcVolume).Selected, 0);
  EXPECT_EQ(picks.Control(pcFrameRate).Text, "29.97");

  // A stored zoom of "null" empties the list, but enabling depends on the video encoder list
  // alone.
  store(1, "paraZoom", "null");
  picks.Load(1);
  EXPECT_TRUE(picks.Control(pcZoom).Items.empty());
  EXPECT_TRUE(picks.Control(pcZoom).Enabled) << "the video encoder list switches the group on";
}

TEST_F(PicksFixture, TheEncoderListsSwitchTheirWholeGroup) {
  picks.Load(2); // no video encoder, yet a frame size list
  for (TPickControl c : {pcVideoSize, pcVideoEncoder, pcVideoBitRate, pcFrameRate, pcZoom})
    EXPECT_FALSE(picks.Control(c).Enabled) << c;
  // Disabling a group does not empty its lists: format 2 still holds both of its frame sizes.
  EXPECT_EQ(picks.Control(pcVideoSize).Items.size(), 2u);
  for (TPickControl c : {pcSampleRate, pcAudioEncoder, pcAudioBitRate, pcChannel, pcVolume})
    EXPECT_TRUE(picks.Control(c).Enabled) << c;

  // A frame size left in a format without video is neither checked nor stored.
  const TPickResult r = picks.LeaveFrameSize("641x361");
  // In format 1 the same 641x361 would be corrected to 640x360 and stored. Here the disabled
  // control ends the call before any check.
  EXPECT_FALSE(r.Written);
  EXPECT_FALSE(r.Message);
  EXPECT_EQ(stored(2, "paraVideoSize"), "<absent>");

  picks.Load(3); // the audio encoder list switches on a sample rate list that offers nothing
  EXPECT_TRUE(picks.Control(pcSampleRate).Enabled);
  // An empty list text means no items here, although SplitValueList alone would return one empty
  // item. The text "null" in VideoBitRate has the same effect.
  EXPECT_TRUE(picks.Control(pcSampleRate).Items.empty());
  EXPECT_TRUE(picks.Control(pcVideoBitRate).Enabled) << "the video encoder list switches it on";
  EXPECT_TRUE(picks.Control(pcVideoBitRate).Items.empty());
}

TEST_F(PicksFixture, AListEndingInACommaHasAnEmptyLastItem) {
  picks.Load(3);
  // "25,30," splits into three items, and the empty last one stays so that the stored indexes keep
  // matching the profile's list.
  EXPECT_EQ(picks.Control(pcFrameRate).Items, (std::vector<std::string>{"25", "30", ""}));
}

TEST_F(PicksFixture, LeavingTheFrameSizeChecksCorrectsAndStoresIt) {
  const std::string title = GlobalObject().AppTitle();
  const TPickMessage invalid{"Frame Size is not a valid value!", title, piWarning};
  // A correction is reported as an error but still stored, whereas an invalid size is a warning
  // and stores nothing.
  auto corrected = [](const std::string &size) {
    return TPickMessage{"Frame Size must be a multiple of 2.\nThe correct value:" + size,
                        "Input Error!", piError};
  };
  // Odd sides go down to the next even number, 641x361 to 640x360, and a side of 0 becomes 2. If
  // the corrected size is an item, that item is selected; otherwise its text is shown. A valid
  // typed size needs neither. A size outside the list stores index "0", so the index alone does
  // not tell which size was chosen. An unreadable size selects the second item, and "as source" is
  // accepted without being stored.
  const struct {
    const char *typed;
    std::optional<TPickMessage> message;
    const char *storedSize; // nullptr: nothing stored
    const char *storedIndex;
    std::optional<int> selects;
    std::optional<std::string> shows;
  } cases[] = {
      {"641x361", corrected("640x360"), "640x360", "1", 1, std::nullopt},
      {"0x240", corrected("2x240"), "2x240", "0", std::nullopt, "2x240"},
      {"321x241", corrected("320x240"), "320x240", "0", 0, std::nullopt},
      {"0x0", corrected("2x2"), "2x2", "0", std::nullopt, "2x2"},
      {"640x480", std::nullopt, "640x480", "2", std::nullopt, std::nullopt},
      {"1280x720", std::nullopt, "1280x720", "0", std::nullopt, std::nullopt},
      {"640", invalid, nullptr, nullptr, 1, std::nullopt},
      {"640xabc", invalid, nullptr, nullptr, 1, std::nullopt},
      {"720X576", invalid, nullptr, nullptr, 1, std::nullopt}, // only a small x splits
      {"As Source", std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt},
      {"as source", std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    // Each case starts without a settings file, and Load then drops the copy kept from the case
    // before. Otherwise "<absent>" could not be expected.
    std::filesystem::remove(settings);
    picks.Load(1);
    const TPickResult r = picks.LeaveFrameSize(c.typed);
    EXPECT_EQ(r.Message, c.message) << c.typed;
    EXPECT_EQ(r.SelectIndex, c.selects) << c.typed;
    EXPECT_EQ(r.ShowText, c.shows) << c.typed;
    EXPECT_EQ(r.Written, c.storedSize != nullptr) << c.typed;
    EXPECT_EQ(stored(1, "paraVideoSize"), c.storedSize ? c.storedSize : "<absent>") << c.typed;
    EXPECT_EQ(stored(1, "iVideoSize"), c.storedIndex ? c.storedIndex : "<absent>") << c.typed;
    // The stored size must also be in the kept copy, since Pick answers from there and not from
    // the file.
    if (c.storedSize) {
      EXPECT_EQ(picks.Pick("paraVideoSize", ""), c.storedSize) << c.typed;
    }
    // ShowText and SelectIndex tell the window what to change, and the model's own control state
    // must already agree with them.
    if (c.shows) {
      EXPECT_EQ(picks.Control(pcVideoSize).Text, *c.shows) << c.typed;
    }
    if (c.selects) {
      EXPECT_EQ(picks.Control(pcVideoSize).Selected, *c.selects) << c.typed;
    }
  }

  // With one item there is no second one to fall back to: the typed text stays.
  picks.Load(3);
  const TPickResult r = picks.LeaveFrameSize("176");
  EXPECT_EQ(r.Message, invalid);
  // Format 3 offers only "176x144". The refusal is still reported, but without an index to select.
  EXPECT_FALSE(r.SelectIndex);
  EXPECT_EQ(picks.Control(pcVideoSize).Text, "176");
}

TEST_F(PicksFixture, TypedNumbersAreStoredOrRefusedWithTheControlsMessage) {
  // Only the audio bit rate takes a fraction: 96.5 passes there and is refused as a video bit
  // rate. "As Source" is accepted in any letter case and stored as typed, with the index of the
  // matching item. A typed number outside the list stores index "-1", unlike a frame size, which
  // stores "0".
  const struct {
    TPickControl control;
    const char *text;
    const char *refusal; // nullptr: stored
    const char *index;   // stored index, the item's or -1
  } cases[] = {
      {pcAudioBitRate, "96.5", nullptr, "-1"},
      {pcAudioBitRate, "128", nullptr, "2"},
      {pcAudioBitRate, "abc", "Audio BitRate is not a valid value!", nullptr},
      {pcVideoBitRate, "96.5", "Video BitRate is not a valid value!", nullptr},
      {pcVideoBitRate, "As Source", nullptr, "0"},
      {pcVideoBitRate, "", "Video BitRate is not a valid value!", nullptr},
      {pcSampleRate, "22050", nullptr, "-1"},
      {pcSampleRate, "44.1", "Audio SampleRate is not a valid value!", nullptr},
      {pcSampleRate, "as source", nullptr, "0"},
  };
  // Only the three controls used in the cases get a name. A case for another control needs its
  // entry here too, because adding a null pointer to a std::string is undefined.
  const char *valueKey[PickControlCount] = {};
  valueKey[pcVideoBitRate] = "VideoBitRate";
  valueKey[pcSampleRate] = "SampleRate";
  valueKey[pcAudioBitRate] = "AudioBitRate";
  for (const auto &c : cases) {
    std::filesystem::remove(settings);
    picks.Load(1);
    const std::string para = std::string("para") + valueKey[c.control];
    const std::string index = std::string("i") + valueKey[c.control];
    const TPickResult r = picks.EditNumber(c.control, c.text);
    // A refusal moves the control to the second item but stores neither the value nor the index,
    // so the file keeps what it had.
    if (c.refusal) {
      EXPECT_EQ(r.Message, appMessage(c.refusal, piWarning)) << c.text;
      EXPECT_EQ(r.SelectIndex, 1) << "the second item is offered instead of " << c.text;
      EXPECT_EQ(picks.Control(c.control).Selected, 1);
      EXPECT_FALSE(r.Written);
      EXPECT_EQ(stored(1, para), "<absent>") << c.text;
    } else {
      EXPECT_FALSE(r.Message) << c.text;
      EXPECT_TRUE(r.Written);
      EXPECT_EQ(stored(1, para), c.text);
      EXPECT_EQ(stored(1, index), c.index) << c.text;
      EXPECT_EQ(picks.Pick(para, ""), c.text);
    }
  }
  // Picking an item of a number list checks its text the same way.
  picks.Load(1);
  // Item 2 of "as source,44100,48000" is 48000, a whole number, so both its text and its index are
  // stored.
  EXPECT_TRUE(picks.PickItem(pcSampleRate, 2).Written);
  EXPECT_EQ(stored(1, "paraSampleRate"), "48000");
  EXPECT_EQ(stored(1, "iSampleRate"), "2");
}

TEST_F(PicksFixture, KeyFiltersOfTheEditableLists) {
  picks.Load(1);
  const std::optional<TPickMessage> numerical = appMessage("Please enter numerical.", piInformation);
  // The text is what the field holds before the key arrives. That is why x is accepted after "640"
  // but refused after "640x", where a second x would follow. The frame size refuses silently; the
  // number lists refuse with a message. Filtering keys is separate from checking the finished
  // text: a point is refused here for the audio bit rate, though EditNumber stores 96.5.
  const struct {
    TPickControl control;
    const char *text;
    char32_t key;
    bool accepted;
    bool withMessage;
  } cases[] = {
      {pcVideoSize, "", U'a', true, false}, // an empty field takes anything
      {pcVideoSize, "640", U'x', true, false},
      {pcVideoSize, "640x", U'x', false, false},
      {pcVideoSize, "640", U'X', false, false},
      {pcVideoSize, "640", U'5', true, false},
      {pcVideoSize, "640", U'\b', true, false},
      {pcVideoSize, "640", U'-', false, false},
      {pcVideoSize, "640", U'\u0663', false, false}, // a digit, but not one a size is made of
      {pcVideoSize, "640", U'\t', true, false},      // not a character: never filtered
      {pcVideoBitRate, "", U'7', true, false},
      {pcVideoBitRate, "", U'a', false, true},
      {pcAudioBitRate, "96", U'.', false, true},
      {pcSampleRate, "4", U'\b', true, false},
      {pcSampleRate, "4", U' ', false, true},
      {pcChannel, "", U'z', true, false}, // pick-only lists take no typing rules here
  };
  for (const auto &c : cases) {
    const TKeyCheck k = picks.AcceptKey(c.control, c.text, c.key);
    EXPECT_EQ(k.Accepted, c.accepted) << c.control << " '" << c.text << "' + " << int(c.key);
    // A refusal without a message must give nullopt, not an empty message, so the window can tell
    // that there is nothing to show.
    EXPECT_EQ(k.Message, c.withMessage ? numerical : std::nullopt)
        << c.control << " '" << c.text << "' + " << int(c.key);
  }
}

TEST_F(PicksFixture, PickedItemsStoreTheirMappedValues) {
  // A volume is stored on a scale where 256 is 100%, so 50% becomes 128. A channel text is stored
  // as its number, and an encoder under the name FFmpeg knows it by, such as libmp3lame for MP3.
  // Frame rates and sizes are stored as listed.
  const struct {
    TPickControl control;
    int index;
    const char *indexKey; // nullptr: the control stores no index
    const char *valueKey;
    const char *value;
  } cases[] = {
      {pcChannel, 2, "iChannel", "paraChannel", "2"},
      {pcChannel, 0, "iChannel", "paraChannel", "as source"},
      {pcVolume, 0, "iVolume", "paraVolume", "128"},
      {pcVolume, 1, "iVolume", "paraVolume", "256"},
      {pcZoom, 2, nullptr, "paraZoom", "pan"},
      {pcZoom, 0, nullptr, "paraZoom", "full"},
      {pcFrameRate, 2, "iFrameRate", "paraFrameRate", "29.97"},
      {pcAudioEncoder, 1, "iAudioEncoder", "paraAudioEncoder", "libmp3lame"},
      {pcVideoEncoder, 0, "iVideoEncoder", "paraVideoEncoder", "mpeg4"},
      {pcVideoSize, 2, "iVideoSize", "paraVideoSize", "640x480"},
  };
  for (const auto &c : cases) {
    std::filesystem::remove(settings);
    picks.Load(1);
    const TPickResult r = picks.PickItem(c.control, c.index);
    EXPECT_TRUE(r.Written) << c.valueKey;
    EXPECT_FALSE(r.Message) << c.valueKey;
    EXPECT_EQ(stored(1, c.valueKey), c.value) << c.valueKey << " item " << c.index;
    EXPECT_EQ(picks.Pick(c.valueKey, ""), c.value) << c.valueKey;
    // Zoom has no index key, so Load has to find its item from the stored mode.
    if (c.indexKey) {
      EXPECT_EQ(stored(1, c.indexKey), std::to_string(c.index)) << c.indexKey;
    }
    EXPECT_EQ(picks.Control(c.control).Selected, c.index);
  }
  // No selection stores nothing; an index past the list is the caller's fault.
  std::filesystem::remove(settings);
  picks.Load(1);
  // -1 is what a list without a selection reports, so it is ignored, and not even an empty
  // settings file may appear.
  EXPECT_FALSE(picks.PickItem(pcChannel, -1).Written);
  EXPECT_FALSE(std::filesystem::exists(settings));
  // Format 1 has three channel items, 0 to 2, so 3 is the first index that must throw.
  EXPECT_THROW(picks.PickItem(pcChannel, 3), std::out_of_range);
}

// Choosing the encoder also copies settings from the profile section, each under its own test. A 0
// is dropped for paraMaxBitrate but kept for paraCoder, so one common rule for zeros would break
// one of the two.
TEST_F(PicksFixture, ChoosingH264CopiesTheProfilesExtrasThatPassTheirTests) {
  picks.Load(1);
  picks.PickItem(pcVideoEncoder, 1);
  EXPECT_EQ(stored(1, "paraVideoEncoder"), "libx264");
  EXPECT_EQ(stored(1, "paraBitExact"), "TRUE");
  EXPECT_EQ(stored(1, "paraBufferSize"), "2000");
  EXPECT_EQ(stored(1, "paraCoder"), "0");
  EXPECT_EQ(stored(1, "paraMaxBitrate"), "<absent>") << "0 is no maximum";
  EXPECT_EQ(stored(1, "paraGop"), "<absent>") << "an empty value is not copied";
}

TEST_F(PicksFixture, ANumberThatIsNotWholeStopsTheChangeAfterWhatWasStored) {
  picks.Load(4);
  // The exception is caught by hand because its text is checked too: it has to name both the value
  // and the key. FAIL reports the case where nothing is thrown.
  try {
    picks.PickItem(pcVideoEncoder, 0);
    FAIL() << "a profile level of \"high\" must not pass";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "'high' is not a valid integer value (paraLevel)");
  }
  // The encoder is written before the extras are read, and the exception does not undo it.
  EXPECT_EQ(stored(4, "paraVideoEncoder"), "libx264");

  EXPECT_THROW(picks.PickItem(pcVolume, 0), std::invalid_argument); // "abc%"
  // The index goes to the file before the percentage is converted. "abc%" fails in between, so
  // iVolume is there without a paraVolume.
  EXPECT_EQ(stored(4, "iVolume"), "0");
  EXPECT_EQ(stored(4, "paraVolume"), "<absent>");
  // Written only says that something reached the file. For 225% that is the index alone, as the
  // next checks show.
  EXPECT_TRUE(picks.PickItem(pcVolume, 1).Written); // 225% is whole, just not offered
  EXPECT_EQ(stored(4, "iVolume"), "1");
  EXPECT_EQ(stored(4, "paraVolume"), "<absent>");
}

TEST_F(PicksFixture, DefaultStoresEveryPickFromTheProfileDefaults) {
  // These three stored picks differ from the defaults, so the test shows that Default replaces
  // existing values as well as filling in missing ones.
  store(1, "paraVideoSize", "1280x720");
  store(1, "paraZoom", "pan");
  store(1, "iChannel", "0");
  picks.Load(1);
  EXPECT_TRUE(picks.Default().empty());
  // Each index comes from the profile and the value from the item at that index: iVideoSize=1
  // gives 640x360, and iVolume=1 gives 100%, stored as 256. Zoom becomes "full", the first item,
  // and not the Letter Box that a format without a stored mode shows.
  const struct {
    const char *key, *value;
  } expected[] = {
      {"iVideoSize", "1"},     {"paraVideoSize", "640x360"},   {"iVideoBitRate", "1"},
      {"paraVideoBitRate", "768"}, {"iFrameRate", "1"},        {"paraFrameRate", "25"},
      {"iVideoEncoder", "0"},  {"paraVideoEncoder", "mpeg4"},  {"paraZoom", "full"},
      {"iAudioEncoder", "0"},  {"paraAudioEncoder", "libfaac"}, {"iAudioBitRate", "1"},
      {"paraAudioBitRate", "96"}, {"iSampleRate", "1"},        {"paraSampleRate", "44100"},
      {"iChannel", "2"},       {"paraChannel", "2"},           {"iVolume", "1"},
      {"paraVolume", "256"},
  };
  // Each value is checked in the file and in the kept copy, so a default written to only one of
  // them is caught.
  for (const auto &e : expected) {
    EXPECT_EQ(stored(1, e.key), e.value) << e.key;
    EXPECT_EQ(picks.Pick(e.key, ""), e.value) << e.key;
  }
  EXPECT_EQ(picks.Control(pcZoom).Selected, 0);
  EXPECT_EQ(picks.Control(pcVideoSize).Text, "640x360");
  EXPECT_EQ(picks.Control(pcChannel).Selected, 2);
}

TEST_F(PicksFixture, DefaultReportsWhatTheProfilesDefaultsFail) {
  picks.Load(3); // the audio bit rate default lies outside its list
  const std::vector<TPickMessage> shown = picks.Default();
  // This must stop the test on a wrong count, since the lines below index the vector and would
  // read past its end.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], appMessage("Video BitRate is not a valid value!", piWarning)); // no list
  EXPECT_EQ(shown[1], appMessage("Audio BitRate is not a valid value!", piWarning));
  EXPECT_EQ(shown[2], appMessage("Audio SampleRate is not a valid value!", piWarning));
  // iAudioBitRate=9 points past the two items, so there is no text to check and the number is
  // refused. The control then moves to 96, but that replacement is not stored.
  EXPECT_EQ(picks.Control(pcAudioBitRate).Selected, 1) << "the second item is offered instead";
  EXPECT_EQ(stored(3, "paraAudioBitRate"), "<absent>");
  // A refused control does not end Default: the valid frame size is stored although three others
  // failed.
  EXPECT_EQ(stored(3, "paraVideoSize"), "176x144");
}

TEST_F(PicksFixture, EachLoadReadsTheFilesOnceAndWritesReachBoth) {
  store(1, "PARAZOOM", "pan");
  picks.Load(1);
  // The key was stored as PARAZOOM and is found as paraZoom. Without that match the fallback
  // "lbox" would come back.
  EXPECT_EQ(picks.Pick("paraZoom", "lbox"), "pan");

  // Changes behind the model's back are not seen until the next Load.
  store(1, "paraZoom", "full");
  store(1, "paraVideoSize", "800x600");
  // Emptying the encoder list in the profile would switch off the video group, which makes a
  // second read of the profile visible in the last check of this test.
  TIniFile(profile).WriteString("formatInfo1", "VideoEncoder", "");
  EXPECT_EQ(picks.Pick("paraZoom", ""), "pan");
  EXPECT_FALSE(picks.HasPick("paraVideoSize"));
  EXPECT_EQ(picks.ProfileValue("VideoEncoder", ""), "MPEG-4,H264");
  EXPECT_EQ(picks.Control(pcZoom).Selected, 2);

  // A write goes to the file at once and into the kept copy, whatever the key's case.
  picks.PickItem(pcChannel, 1);
  EXPECT_EQ(stored(1, "paraChannel"), "1");
  EXPECT_EQ(picks.Pick("PARACHANNEL", ""), "1");
  // The file says "full" by now. Had the write reloaded the section, the outside change would have
  // slipped in here.
  EXPECT_EQ(picks.Pick("paraZoom", ""), "pan") << "a write reads nothing back";

  // The second Load picks up both outside changes, and the channel pick survives because it had
  // already been written to the file.
  picks.Load(1);
  EXPECT_EQ(picks.Pick("paraZoom", ""), "full");
  EXPECT_EQ(picks.Pick("paraVideoSize", ""), "800x600");
  EXPECT_EQ(picks.Pick("paraChannel", ""), "1");
  EXPECT_FALSE(picks.Control(pcVideoSize).Enabled) << "the profile was read again";
}

TEST_F(PicksFixture, HeldPicksReachTheFileOnlyAtCommit) {
  store(1, "paraZoom", "center");
  store(1, "paraVolume", "640");
  // Holding starts before Load, as when a window opens on a format and nothing may be saved until
  // the user confirms.
  picks.HoldWrites(true);
  picks.Load(1);
  EXPECT_EQ(picks.Control(pcZoom).Selected, -1) << "a centred picture is no item of the list";

  // Every check still runs and answers; nothing reaches the file.
  const TPickResult size = picks.LeaveFrameSize("321x241");
  // The message is dereferenced on the next line, so the test must stop here if there is none.
  ASSERT_TRUE(size.Message);
  EXPECT_EQ(size.Message->Text, "Frame Size must be a multiple of 2.\nThe correct value:320x240");
  // Written stays false while writes are held, even for a size that was accepted, so it cannot be
  // used to tell whether a value passed.
  EXPECT_FALSE(size.Written);
  EXPECT_FALSE(picks.EditNumber(pcAudioBitRate, "96.5").Message);
  EXPECT_TRUE(picks.EditNumber(pcVideoBitRate, "96.5").Message);
  picks.PickItem(pcChannel, 1);
  picks.PickItem(pcVideoEncoder, 1); // H264: its extras wait too
  picks.PickItem(pcVolume, 1);
  EXPECT_EQ(stored(1, "paraVideoSize"), "<absent>");
  EXPECT_EQ(stored(1, "paraChannel"), "<absent>");
  EXPECT_EQ(stored(1, "paraBufferSize"), "<absent>");
  // While writes are held, Pick still answers with the stored 640, although the control already
  // has 100% selected. Code that needs the pending choice must ask the control.
  EXPECT_EQ(picks.Pick("paraVolume", ""), "640") << "the kept copy is the file's";

  // Commit stores what the controls hold, puts its argument under Description and returns the
  // messages of failed checks, none here. It also ends the holding, so later changes are written
  // at once.
  EXPECT_TRUE(picks.Commit("iPod Video H.264 (*.mp4)").empty());
  EXPECT_FALSE(picks.WritesHeld());
  // The values come from the final state of the controls, not from a record of the calls. The size
  // 321x241 arrives as its correction, 320x240, which is item 0. The typed 96.5 matches no item
  // and gets index -1.
  const struct {
    const char *key, *value;
  } expected[] = {
      {"Description", "iPod Video H.264 (*.mp4)"},
      {"paraVideoSize", "320x240"},
      {"iVideoSize", "0"},
      {"paraVideoBitRate", "768"}, // the refused 96.5 gave way to the second item
      {"paraAudioBitRate", "96.5"},
      {"iAudioBitRate", "-1"},
      {"paraChannel", "1"},
      {"paraVideoEncoder", "libx264"},
      {"paraBufferSize", "2000"},
      {"paraVolume", "256"},
      {"paraZoom", "center"}, // no zoom item selected: the stored mode stays
  };
  for (const auto &e : expected) EXPECT_EQ(stored(1, e.key), e.value) << e.key;
}

TEST_F(PicksFixture, HeldDefaultsSelectWithoutWritingUntilCommit) {
  // The stored channel differs from the profile's default of 2, so the file shows exactly when the
  // default arrives.
  store(1, "iChannel", "0");
  picks.HoldWrites(true);
  picks.Load(1);
  // SelectDefaults only moves the selections. The file still holds "0" afterwards, and the new
  // values are written by Commit.
  picks.SelectDefaults();
  EXPECT_EQ(picks.Control(pcChannel).Selected, 2);
  EXPECT_EQ(picks.Control(pcZoom).Selected, 0);
  EXPECT_EQ(stored(1, "iChannel"), "0");
  picks.Commit("x");
  EXPECT_EQ(stored(1, "iChannel"), "2");
  EXPECT_EQ(stored(1, "paraZoom"), "full");
}

TEST(FormatPicks, NothingIsReadOrWrittenBeforeAFormatIsLoaded) {
  // Neither path exists, so a constructor that opened its files could not go unnoticed.
  TFormatPicks picks("/nonexistent/profile.ini", "/nonexistent/settings.ini");
  EXPECT_FALSE(picks.Loaded());
  EXPECT_FALSE(picks.Control(pcVideoSize).Enabled);
  // Whether a control can be typed in belongs to the control itself and is known without a format,
  // whereas Enabled depends on the loaded lists.
  EXPECT_TRUE(picks.Control(pcVideoSize).Editable);
  // Using the model before Load is a mistake of the caller and throws instead of returning the
  // fallback "lbox", which would look like a real pick.
  EXPECT_THROW(picks.Pick("paraZoom", "lbox"), std::logic_error);
  EXPECT_THROW(picks.PickItem(pcZoom, 0), std::logic_error);
  EXPECT_THROW(picks.Load(-1), std::invalid_argument);
}

TEST(FormatPicks, DefaultOnEveryShippedFormatStoresWhatItShowsWithoutAMessage) {
  ScratchDir dir;
  for (const TCatalogueFormat &f : CatalogueFormats()) {
    // All formats share one settings file but each gets a fresh model. Their sections differ by
    // code, so one format's defaults must not disturb another's.
    TFormatPicks picks(ShippedProfile(), dir.File("s.ini"));
    picks.Load(f.Code);
    EXPECT_TRUE(picks.Default().empty()) << f.Name;
    // The states are copied, because the second Load replaces what Control refers to.
    std::vector<TPickControlState> shown;
    for (int c = 0; c < PickControlCount; ++c) shown.push_back(picks.Control(TPickControl(c)));
    picks.Load(f.Code); // what was stored reads back as what Default showed
    for (int c = 0; c < PickControlCount; ++c) {
      if (!shown[c].Enabled) continue; // a disabled field may show the built-in default

      EXPECT_EQ(picks.Control(TPickControl(c)).Selected, shown[c].Selected) << f.Name << " " << c;
      EXPECT_EQ(picks.Control(TPickControl(c)).Text, shown[c].Text) << f.Name << " " << c;
    }
  }
}
