// One format's picks: the fill rules of the ten controls, the typing rules, the checks
// and their messages, and the picks each change stores. The two INI sections are read once
// per Load; the windows turn the results into widgets and message boxes.
#include "formats/format_picks.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "formats/catalogue.h"
#include "formats/global.h"
#include "formats/inifile.h"
#include "formats/option_builder.h"
#include "formats/profile.h"

namespace {

// Holds one format's choices as control states beside two in-memory sections, the profile's lists
// and defaults and the user's stored picks, both keyed in lower case. Load must run first: it
// reads both sections, fills the lists, then selects the stored or default items. Later changes
// arrive through PickItem, EditNumber or LeaveFrameSize, which update the control state and pass
// values to write, the one place that stores them in the file and the copy. While picks are held,
// write does nothing, so the controls change alone until Commit releases the hold and writes them
// all.
struct TListRule {
  TPickControl Control;
  const char *ListKey;
  bool NullOnly; // only "null" means not offered; an empty list text still fills
};

// The nine lists the profile fills, in the order they are filled.
constexpr TListRule listRules[] = {
    {pcVideoSize, "VideoSize", true},       {pcVideoBitRate, "VideoBitRate", true},
    {pcFrameRate, "FrameRate", true},       {pcVideoEncoder, "VideoEncoder", false},
    {pcSampleRate, "SampleRate", false},    {pcAudioBitRate, "AudioBitRate", false},
    {pcAudioEncoder, "AudioEncoder", false}, {pcChannel, "Channel", false},
    {pcVolume, "Volume", false}};

// Finds the profile key for a control by linear search. The zoom is filled from fixed items
// instead, so asking for it throws.
const TListRule &ruleOf(TPickControl control) {
  for (const auto &r : listRules)
    if (r.Control == control) return r;
  throw std::invalid_argument("The zoom control has no profile list");
}

// Ties a control that takes typed numbers to its index key, its value key and the message shown on
// refusal. AllowReal, set for the audio bit rate alone, lets a number that is not whole pass as
// well.
struct TNumberRule {
  TPickControl Control;
  const char *IndexKey;
  const char *ValueKey;
  const char *Refusal;
  bool AllowReal;
};

constexpr TNumberRule numberRules[] = {
    {pcVideoBitRate, "iVideoBitRate", "paraVideoBitRate", "Video BitRate is not a valid value!",
     false},
    {pcSampleRate, "iSampleRate", "paraSampleRate", "Audio SampleRate is not a valid value!", false},
    {pcAudioBitRate, "iAudioBitRate", "paraAudioBitRate", "Audio BitRate is not a valid value!",
     true},
};

// A null result is how callers tell a pick list from a number control, so adding a row to the
// table changes how that control is checked, filtered and stored.
const TNumberRule *numberRuleOf(TPickControl control) {
  for (const auto &r : numberRules)
    if (r.Control == control) return &r;
  return nullptr;
}

constexpr TPickControl videoGroup[] = {pcVideoSize, pcVideoEncoder, pcVideoBitRate, pcFrameRate,
                                       pcZoom};
constexpr TPickControl audioGroup[] = {pcSampleRate, pcAudioEncoder, pcAudioBitRate, pcChannel,
                                       pcVolume};

// The captions and the stored values are matched by position: item 1, "Letter Box", is stored as
// "lbox". Load and itemChanged both rely on the two arrays keeping the same order and length.
const char *const zoomItems[] = {"Full Screen", "Letter Box", "Pan and Scan"};
const char *const zoomValues[] = {"full", "lbox", "pan"};

constexpr const char *frameSizeRefusal = "Frame Size is not a valid value!";
constexpr const char *frameSizeCorrection = "Frame Size must be a multiple of 2.\nThe correct value:";
constexpr const char *frameSizeCaption = "Input Error!";
constexpr const char *numericalRefusal = "Please enter numerical.";

QString q(const std::string &s) { return QString::fromStdString(s); }

bool sameText(const std::string &a, const std::string &b) {
  return q(a).compare(q(b), Qt::CaseInsensitive) == 0;
}

std::string lower(std::string s) {
  // The cast to unsigned char matters for UTF-8 bytes above 127, since std::tolower is undefined
  // for negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Returns the default when the text does not parse, whatever the failed parse left in the
// variable.
int integerOr(const std::string &text, int def) {
  int v = def;
  return ParseInteger(text, v) ? v : def;
}

// The H.264 extras' test: "true" for the bit-exact flag, 0 or more for the coder, above 0
// for the rest. A value that is no whole number is the profile's fault and stops the copy.
bool copiesH264Value(const std::string &key, const std::string &value) {
  if (key == "paraBitExact") return sameText(value, "true");
  int v = 0;
  if (!ParseInteger(value, v))
    throw std::invalid_argument("'" + value + "' is not a valid integer value (" + key + ")");
  // A value of 0 is copied for paraCoder but left out for the other numeric keys.
  return key == "paraCoder" ? v >= 0 : v > 0;
}

} // namespace

// Compares without regard to case and returns the first match, or -1 when the text is no item of
// the list.
int FindPickItem(const std::vector<std::string> &items, const std::string &text) {
  for (size_t i = 0; i < items.size(); ++i)
    if (sameText(items[i], text)) return static_cast<int>(i);
  return -1;
}

TFormatPicks::TFormatPicks(std::string profileFile, std::string settingsFile)
    : profileFile_(std::move(profileFile)), settingsFile_(std::move(settingsFile)) {
  // The three number controls and the frame size accept typed text; the other controls keep their
  // default and offer only their items.
  for (const auto &r : numberRules) controls_[r.Control].Editable = true;
  controls_[pcVideoSize].Editable = true;
}

void TFormatPicks::Load(int formatCode) {
  if (formatCode < 0)
    throw std::invalid_argument("No format has the code " + std::to_string(formatCode));
  // An empty path given to the constructor means the application's own file, looked up again at
  // each Load.
  const std::string profilePath = profileFile_.empty() ? GlobalObject().ProfileFile() : profileFile_;
  const std::string settingsPath =
      settingsFile_.empty() ? GlobalObject().SettingsFile() : settingsFile_;
  const std::string section = FormatSectionName(formatCode);
  TSection profile, picks;
  // Keys are lowered here because every lookup lowers its key too. If two keys differ only in
  // case, emplace keeps the one read first.
  for (auto &[k, v] : TIniFile(profilePath).ReadSection(section)) profile.emplace(lower(k), v);
  for (auto &[k, v] : TIniFile(settingsPath).ReadSection(section)) picks.emplace(lower(k), v);

  // The members are replaced only after both sections have been read, so a read that throws leaves
  // the previously loaded format in place.
  profilePath_ = profilePath;
  settingsPath_ = settingsPath;
  section_ = section;
  code_ = formatCode;
  profile_ = std::move(profile);
  picks_ = std::move(picks);

  // The lists must be filled before anything is selected, because select checks its index against
  // the items.
  for (const auto &r : listRules) fill(r.Control);

  // The option builder reads a missing zoom as Letter Box; show that, not Full Screen.
  TPickControlState &zoom = controls_[pcZoom];
  const std::string z = Pick("paraZoom", "lbox");
  zoom.Items.clear();
  zoom.Enabled = z != "null" && !z.empty();
  if (zoom.Enabled) {
    zoom.Items.assign(std::begin(zoomItems), std::end(zoomItems));
    // A zoom value that is none of the three known ones leaves the list filled but with nothing
    // selected.
    int selected = -1;
    for (int i = 0; i < 3; ++i)
      if (z == zoomValues[i]) selected = i;
    select(pcZoom, selected);
  } else {
    select(pcZoom, -1);
  }

  // These four are restored by their text, so a typed value outside the list comes back. The five
  // after them are restored by index.
  selectPick(pcVideoSize, "paraVideoSize", "VideoSize", "320x240");
  selectPick(pcVideoBitRate, "paraVideoBitRate", "VideoBitRate", "768");
  selectPick(pcSampleRate, "paraSampleRate", "SampleRate", "44100");
  selectPick(pcAudioBitRate, "paraAudioBitRate", "AudioBitRate", "96");
  selectIndex(pcFrameRate, "iFrameRate", "FrameRate");
  selectIndex(pcVideoEncoder, "iVideoEncoder", "VideoEncoder");
  selectIndex(pcChannel, "iChannel", "Channel");
  selectIndex(pcVolume, "iVolume", "Volume");
  selectIndex(pcAudioEncoder, "iAudioEncoder", "AudioEncoder");
  // This comes last because it overwrites the Enabled flag that fill and the zoom code have set.
  enableGroups();
}

const TPickControlState &TFormatPicks::Control(TPickControl control) const {
  if (control < 0 || control >= PickControlCount)
    throw std::out_of_range("No parameter control " + std::to_string(int(control)));
  return controls_[control];
}

// Guards the lookups and the changing methods, which would otherwise work on empty sections.
void TFormatPicks::requireLoaded() const {
  if (!Loaded()) throw std::logic_error("The format picks are used before a format is loaded");
}

std::string TFormatPicks::Pick(const std::string &key, const std::string &def) const {
  requireLoaded();
  const auto it = picks_.find(lower(key));
  return it == picks_.end() ? def : it->second;
}

bool TFormatPicks::HasPick(const std::string &key) const {
  requireLoaded();
  return picks_.count(lower(key)) != 0;
}

std::string TFormatPicks::ProfileValue(const std::string &key, const std::string &def) const {
  requireLoaded();
  const auto it = profile_.find(lower(key));
  return it == profile_.end() ? def : it->second;
}

void TFormatPicks::write(const std::string &key, const std::string &value) {
  // While the picks are held nothing reaches the file or the copy, so Pick goes on returning the
  // stored value, not the one on the control.
  if (held_) return;
  TIniFile(settingsPath_).WriteString(section_, key, value); // throws before the copy changes
  picks_[lower(key)] = value;
}

// The default's key is the list's key with an "i" in front, as in "iFrameRate" for "FrameRate". A
// missing or unreadable index counts as 0, the first item.
int TFormatPicks::profileIndex(const std::string &listKey) const {
  return integerOr(ProfileValue("i" + listKey, ""), 0);
}

void TFormatPicks::fill(TPickControl control) {
  const TListRule &rule = ruleOf(control);
  TPickControlState &c = controls_[control];
  const std::string text = ProfileValue(rule.ListKey, "null");
  c.Enabled = text != "null" && (rule.NullOnly || !text.empty());
  if (c.Enabled) c.Items = SplitValueList(text);
  else c.Items.clear();
  select(control, 0); // a filled list starts on its first item
}

void TFormatPicks::select(TPickControl control, int index) {
  TPickControlState &c = controls_[control];
  // An index outside the list becomes -1 with an empty text, so callers can pass a stored index
  // without checking it.
  c.Selected = index >= 0 && index < static_cast<int>(c.Items.size()) ? index : -1;
  c.Text = c.Selected >= 0 ? c.Items[c.Selected] : std::string();
}

// Looks for the value in three places in turn: the stored pick, the profile's default item, then
// the built-in text if the profile has no list or its default index is outside it.
void TFormatPicks::selectPick(TPickControl control, const char *picksKey, const char *listKey,
                              const char *builtIn) {
  std::string value;
  if (HasPick(picksKey)) {
    value = Pick(picksKey, builtIn);
  } else {
    // Never adjusted: show what Start will convert, the profile's default item.
    value = builtIn;
    const std::string list = ProfileValue(listKey, "null");
    if (list != "null") {
      const auto items = SplitValueList(list);
      const int i = profileIndex(listKey);
      if (i >= 0 && i < static_cast<int>(items.size())) value = items[i];
    }
  }
  TPickControlState &c = controls_[control];
  const int i = FindPickItem(c.Items, value);
  if (i >= 0) {
    select(control, i);
  } else {
    // A value that is no item is kept as typed text with no selection: a stored "500" missing from
    // the list still shows as 500.
    c.Selected = -1;
    c.Text = value;
  }
}

void TFormatPicks::selectIndex(TPickControl control, const char *indexKey, const char *listKey) {
  // A stored index that is no whole number selects the first item; the profile's default is used
  // only when no index has been stored at all.
  select(control, HasPick(indexKey) ? integerOr(Pick(indexKey, ""), 0) : profileIndex(listKey));
}

// The encoder list decides for its whole group: with no video encoders the size, bit rate, frame
// rate and zoom are all disabled, even if the profile lists items for them.
void TFormatPicks::enableGroups() {
  const bool video = !controls_[pcVideoEncoder].Items.empty();
  const bool audio = !controls_[pcAudioEncoder].Items.empty();
  for (TPickControl c : videoGroup) controls_[c].Enabled = video;
  for (TPickControl c : audioGroup) controls_[c].Enabled = audio;
}

TPickMessage TFormatPicks::message(const std::string &text, TPickIcon icon) const {
  return {text, GlobalObject().AppTitle(), icon};
}

TKeyCheck TFormatPicks::AcceptKey(TPickControl control, const std::string &currentText,
                                  char32_t key) const {
  // Only characters are filtered; cursor keys, Delete and Tab work as usual.
  if ((key < U' ' && key != U'\b') || key == 127) return {};
  const bool backspace = key == U'\b';
  const bool digit = key >= U'0' && key <= U'9';
  if (control == pcVideoSize) {
    // An empty box takes any character. After that only digits, Backspace and a single lower case
    // x pass, so "640x" refuses a second x.
    const bool ok = currentText.empty() || backspace || digit ||
                    (key == U'x' && currentText.find('x') == std::string::npos);
    return {ok, std::nullopt};
  }
  if (numberRuleOf(control) && !backspace && !digit)
    return {false, message(numericalRefusal, piInformation)};
  return {};
}

TPickResult TFormatPicks::LeaveFrameSize(const std::string &text) {
  requireLoaded();
  TPickResult r;
  TPickControlState &c = controls_[pcVideoSize];
  // A format without video offers no frame size: there is nothing to check or store.
  if (!c.Enabled) return r;
  // The control takes the text before it is checked, so a refusal with no second item to fall back
  // on leaves the typed text standing.
  c.Selected = FindPickItem(c.Items, text);
  c.Text = text;
  if (q(text).contains("as source", Qt::CaseInsensitive)) return r;

  // Splits at the last x, so "640x480" gives 640 and 480. Both halves must be whole numbers,
  // otherwise the text is refused and nothing is written.
  const size_t x = text.rfind('x');
  int w = 0, h = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), w) ||
      !ParseInteger(text.substr(x + 1), h)) {
    r.Message = message(frameSizeRefusal, piWarning);
    // A refused text falls back to the second item when there is one, and SelectIndex tells the
    // window to follow the control's state.
    if (c.Items.size() > 1) {
      select(pcVideoSize, 1);
      r.SelectIndex = 1;
    }
    return r;
  }
  std::string stored = text;
  if (w % 2 != 0 || h % 2 != 0 || w == 0 || h == 0) {
    auto even = [](int v) {
      v -= v % 2; // the lowest bit cleared toward zero
      // 641 becomes 640, while 1 and 0 both become 2, so "641x0" is corrected to "640x2".
      return v == 0 ? 2 : v;
    };
    stored = std::to_string(even(w)) + "x" + std::to_string(even(h));
    r.Message = TPickMessage{frameSizeCorrection + stored, frameSizeCaption, piError};
    // The corrected size may be a list item, which is then selected by index; otherwise it is
    // handed back in ShowText as typed text. Either way it is stored below.
    const int i = FindPickItem(c.Items, stored);
    if (i >= 0) {
      select(pcVideoSize, i);
      r.SelectIndex = i;
    } else {
      c.Selected = -1;
      c.Text = stored;
      r.ShowText = stored;
    }
  }
  // A typed size that is no item is stored with the first item's index.
  write("iVideoSize", std::to_string(std::max(0, FindPickItem(c.Items, stored))));
  write("paraVideoSize", stored);
  // Written reports whether the values really went to the file, which is not so while the picks
  // are held.
  r.Written = !held_;
  return r;
}

TPickResult TFormatPicks::PickItem(TPickControl control, int index) {
  requireLoaded();
  const TPickControlState &c = Control(control);
  if (index < 0) return {};
  if (index >= static_cast<int>(c.Items.size()))
    throw std::out_of_range("Item " + std::to_string(index) + " picked from a list of " +
                            std::to_string(c.Items.size()));
  // A picked number takes the same path as a typed one, so it meets the same check and stores the
  // same two keys.
  if (numberRuleOf(control)) return EditNumber(control, c.Items[index]);
  select(control, index);
  return itemChanged(control);
}

// Stores the selected item of a pick list, usually as an index for the window and a value for the
// conversion options. It reads the selection from the control, so select must run first.
TPickResult TFormatPicks::itemChanged(TPickControl control) {
  const TPickControlState &c = controls_[control];
  const int i = c.Selected;
  if (i < 0) return {}; // a list with no item selected stores nothing
  const std::string item = c.Items[i];
  const std::string index = std::to_string(i);
  switch (control) {
  case pcVideoSize:
    write("iVideoSize", index);
    write("paraVideoSize", item);
    break;
  case pcFrameRate:
    write("iFrameRate", index);
    write("paraFrameRate", item);
    break;
  case pcVideoEncoder:
    videoEncoderChanged(i);
    break;
  case pcZoom:
    if (i > 2) return {};
    // The zoom has no index key; Load finds the item again by comparing this value.
    write("paraZoom", zoomValues[i]);
    break;
  case pcAudioEncoder:
    write("iAudioEncoder", index);
    // The index is stored for every label, the encoder name only when the label has a mapping.
    if (auto name = MapAudioEncoderLabel(item)) write("paraAudioEncoder", *name);
    break;
  case pcChannel:
    write("iChannel", index);
    if (auto value = MapChannelItem(item)) write("paraChannel", *value);
    break;
  case pcVolume:
    write("iVolume", index);
    if (auto value = MapVolumeItem(item)) write("paraVolume", *value);
    break;
  default:
    throw std::invalid_argument("The list of control " + std::to_string(int(control)) +
                                " takes numbers, not picks");
  }
  TPickResult r;
  r.Written = !held_;
  return r;
}

void TFormatPicks::videoEncoderChanged(int index) {
  const std::string label = controls_[pcVideoEncoder].Items[index];
  write("iVideoEncoder", std::to_string(index));
  if (auto name = MapVideoEncoderLabel(label)) write("paraVideoEncoder", *name);
  // Only the label "h264", in any case, brings the extra keys along; other encoders end here.
  if (!sameText(label, "h264")) return;
  for (const char *key : H264ExtraKeys) {
    // The extras come from the profile, not from the user's picks, and a missing or empty one is
    // passed over before its value is tested.
    const std::string value = ProfileValue(key, "");
    if (!value.empty() && copiesH264Value(key, value)) write(key, value);
  }
}

TPickResult TFormatPicks::EditNumber(TPickControl control, const std::string &text) {
  requireLoaded();
  const TNumberRule *rule = numberRuleOf(control);
  if (!rule)
    throw std::invalid_argument("Control " + std::to_string(int(control)) +
                                " takes picks, not typed numbers");
  TPickControlState &c = controls_[control];
  TPickResult r;
  // "as source" is accepted in any case for all three number controls, beside the numbers
  // themselves.
  if (IsInteger(text) || (rule->AllowReal && IsNumber(text)) || sameText(text, "as source")) {
    c.Selected = FindPickItem(c.Items, text);
    c.Text = text;
    write(rule->IndexKey, std::to_string(c.Selected)); // -1 for a typed text
    write(rule->ValueKey, text);
    r.Written = !held_;
    return r;
  }
  // The stored pick keeps its last valid value.
  r.Message = message(rule->Refusal, piWarning);
  // The fallback item is only shown, not stored, so the control and the stored pick can differ
  // until the next accepted change.
  if (c.Items.size() > 1) {
    select(control, 1);
    r.SelectIndex = 1;
  } else {
    c.Selected = FindPickItem(c.Items, text);
    c.Text = text;
  }
  return r;
}

// Puts the controls back on the profile's defaults without writing anything. The four editable
// ones are filled again first, which also resets their Enabled flag until enableGroups sets it for
// the group.
void TFormatPicks::SelectDefaults() {
  requireLoaded();
  for (TPickControl c : {pcVideoSize, pcVideoBitRate, pcAudioBitRate, pcSampleRate}) {
    fill(c);
    select(c, profileIndex(ruleOf(c).ListKey));
  }
  for (TPickControl c : {pcFrameRate, pcVideoEncoder, pcChannel, pcVolume, pcAudioEncoder})
    select(c, profileIndex(ruleOf(c).ListKey));
  // The zoom default is the first item, Full Screen, unlike Load, which shows Letter Box when no
  // zoom is stored.
  if (!controls_[pcZoom].Items.empty()) select(pcZoom, 0);
  enableGroups();
}

// Resets the controls and then sends them all through the normal storing path. While the picks are
// held, only what the controls show changes.
std::vector<TPickMessage> TFormatPicks::Default() {
  SelectDefaults();
  return writeAll();
}

std::vector<TPickMessage> TFormatPicks::Commit(const std::string &description) {
  requireLoaded();
  // The hold must end before the first write, or the description and all the picks after it would
  // be dropped.
  held_ = false;
  write("Description", description);
  return writeAll();
}

std::vector<TPickMessage> TFormatPicks::writeAll() {
  // Every pick is written; a control the format does not offer has nothing to write.
  std::vector<TPickMessage> shown;
  auto note = [&](const TPickResult &r) {
    if (r.Message) shown.push_back(*r.Message);
  };
  auto number = [&](TPickControl c) {
    // The text is copied because EditNumber may select another item, which rewrites the control's
    // Text while the argument still refers to it.
    if (controls_[c].Enabled) note(EditNumber(c, std::string(controls_[c].Text)));
  };
  // The results of itemChanged are ignored because it never returns a message, and it needs no
  // Enabled test because a control with nothing selected stores nothing.
  itemChanged(pcVideoEncoder);
  note(LeaveFrameSize(std::string(controls_[pcVideoSize].Text))); // a copy: the check rewrites it
  itemChanged(pcFrameRate);
  number(pcVideoBitRate);
  itemChanged(pcZoom);
  itemChanged(pcAudioEncoder);
  number(pcAudioBitRate);
  number(pcSampleRate);
  itemChanged(pcChannel);
  itemChanged(pcVolume);
  return shown;
}
