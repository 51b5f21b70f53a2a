// One format's picks as a model the windows render: the ten parameter controls filled from
// the format's profile section and the user's picks, the typing rules, the checks with their
// messages, the picks every change writes, and Default. Holds no widget and shows nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The ten parameter controls, video first.
enum TPickControl {
  pcVideoSize,
  pcVideoBitRate,
  pcFrameRate,
  pcVideoEncoder,
  pcZoom,
  pcSampleRate,
  pcAudioBitRate,
  pcAudioEncoder,
  pcChannel,
  pcVolume
};
inline constexpr int PickControlCount = 10;

// What one control shows.
struct TPickControlState {
  std::vector<std::string> Items;
  bool Enabled = false;
  bool Editable = false; // frame size, the bit rates and the sample rate take typed text
  int Selected = -1;     // the selected item, -1 for none
  // The text the control shows: the selected item's, or on an editable list a text that
  // matches no item (Selected is then -1); "" on a pick-only list without a selection.
  std::string Text;
};

enum TPickIcon { piInformation, piWarning, piError };

// A message box the window shows for the user's input.
struct TPickMessage {
  std::string Text;
  std::string Caption;
  TPickIcon Icon = piWarning;
  bool operator==(const TPickMessage &) const = default;
};

// What a change did and what the window must show now; the control's whole state is also
// readable from the model afterwards.
struct TPickResult {
  bool Written = false;                  // at least one pick was stored
  std::optional<TPickMessage> Message;   // shown before the control changes
  std::optional<int> SelectIndex;        // the control now selects this item
  std::optional<std::string> ShowText;   // the editable control now shows this text
};

// A key typed into a control: refused keys beep, after the message when there is one.
struct TKeyCheck {
  bool Accepted = true;
  std::optional<TPickMessage> Message;
};

// Item lookup by whole text, ignoring letter case; -1 when no item matches.
int FindPickItem(const std::vector<std::string> &items, const std::string &text);

class TFormatPicks {
public:
  // The profile file and the settings file; an empty name stands for the global object's
  // file at the time of each Load.
  explicit TFormatPicks(std::string profileFile = {}, std::string settingsFile = {});

  // Reads the format's profile section and picks section, each once, and fills the ten
  // controls. Until the next Load every read is served from what was read here, and every
  // write goes to the settings file at once and into the kept copy.
  void Load(int formatCode);
  bool Loaded() const { return code_ >= 0; }
  int FormatCode() const { return code_; }

  const TPickControlState &Control(TPickControl control) const;

  // The stored pick (section "formatInfo" + code of the settings file), key in any letter
  // case; def when the key is absent.
  std::string Pick(const std::string &key, const std::string &def) const;
  bool HasPick(const std::string &key) const;
  // The format's profile value, read the same way.
  std::string ProfileValue(const std::string &key, const std::string &def) const;

  // The key filter of the editable lists. Control characters other than backspace ('\b')
  // pass unfiltered, as do all keys of the pick-only lists.
  TKeyCheck AcceptKey(TPickControl control, const std::string &currentText, char32_t key) const;

  // The frame size field loses the focus (also run by Start and by Default): checks the
  // text, corrects an odd or zero side, and stores it.
  TPickResult LeaveFrameSize(const std::string &text);
  // An item is picked. The bit rate and sample rate lists check the item's text as
  // EditNumber does; the frame size is stored with no check. Nothing happens for index -1;
  // an index past the items is the caller's fault (std::out_of_range). A volume item or a
  // profile H.264 value whose number is not whole throws std::invalid_argument after the
  // picks before it were written.
  TPickResult PickItem(TPickControl control, int index);
  // The text of the video bit rate, sample rate or audio bit rate list changed.
  TPickResult EditNumber(TPickControl control, const std::string &text);
  // Default: the profile's default items selected, then every change run so that every
  // pick is written. Returns the messages in the order the window shows them.
  std::vector<TPickMessage> Default();
  // The profile's default items selected; nothing is checked or written.
  void SelectDefaults();

  // A dialog that stores nothing before its Ok holds the writes: every change and check
  // still updates the controls and returns its messages, but the files are not touched.
  // Load keeps the hold as it is.
  void HoldWrites(bool hold) { held_ = hold; }
  bool WritesHeld() const { return held_; }
  // Releases the hold and writes every pick the controls show, with the format's display
  // name as "Description"; the messages of the checks run on the way (none when the
  // typed values have passed their checks).
  std::vector<TPickMessage> Commit(const std::string &description);

private:
  using TSection = std::map<std::string, std::string>; // key lower-cased → value

  void requireLoaded() const;
  void write(const std::string &key, const std::string &value);
  int profileIndex(const std::string &listKey) const;
  void fill(TPickControl control);
  void selectPick(TPickControl control, const char *picksKey, const char *listKey,
                  const char *builtIn);
  void selectIndex(TPickControl control, const char *indexKey, const char *listKey);
  void select(TPickControl control, int index);
  void enableGroups();
  TPickMessage message(const std::string &text, TPickIcon icon) const;
  TPickResult itemChanged(TPickControl control);
  void videoEncoderChanged(int index);
  std::vector<TPickMessage> writeAll();

  std::string profileFile_, settingsFile_; // as given
  std::string profilePath_, settingsPath_; // as used by the last Load
  std::string section_;
  int code_ = -1;
  bool held_ = false;
  TSection profile_, picks_;
  TPickControlState controls_[PickControlCount];
};
