// Section "settings" of the settings file, key by key. The windows decide when to read
// and write; this file only knows the names and the defaults.
#include "formats/settings.h"

#include "formats/global.h"

// Maps each setting to a key and a default in the settings file, whose path is taken from the
// global object once, when the object is built. Getters hand key and default to `ini_` and setters
// write straight through it, so a getter and its setter must spell the key alike. Values are not
// range-checked on the way in or out, except in `PreviewVolume`. `SaveSnapshots` reads the
// snapshot keys by itself, so a changed key or default must be changed there too.
TAppSettings::TAppSettings() : ini_(GlobalObject().SettingsFile()) {}

namespace {
constexpr const char *S = SettingsSection;
}

std::string TAppSettings::OutPutDir() const {
  // The default folder is worked out on every call, even when the key is present.
  return ini_.ReadString(S, "OutPutDir", DefaultOutputFolder());
}
void TAppSettings::SetOutPutDir(const std::string &dir) { ini_.WriteString(S, "OutPutDir", dir); }

int TAppSettings::FormatCode() const { return ini_.ReadInteger(S, "FormatCode", DefaultFormatCode); }
// Leaves "FormatName" as it was; a caller that changes the format has to set both.
void TAppSettings::SetFormatCode(int code) { ini_.WriteInteger(S, "FormatCode", code); }
std::string TAppSettings::FormatName(const std::string &def) const {
  return ini_.ReadString(S, "FormatName", def);
}
void TAppSettings::SetFormatName(const std::string &name) { ini_.WriteString(S, "FormatName", name); }

int TAppSettings::SkinIndex(int def) const { return ini_.ReadInteger(S, "skinIndex", def); }
void TAppSettings::SetSkinIndex(int index) { ini_.WriteInteger(S, "skinIndex", index); }

int TAppSettings::Volume() const { return ini_.ReadInteger(S, "volume", 0); }
// The key is tested first because `Volume` gives 0 both for a missing key and for a stored 0, and
// a stored 0 must stay silent.
int TAppSettings::PreviewVolume() const {
  // A first start has stored nothing: it plays at half volume, not in silence.
  if (!ini_.KeyExists(S, "volume")) return 64;
  const int v = Volume();
  // 0 and 128 are kept, while -1 or 200 gives 64. The file is not corrected.
  return v < 0 || v > 128 ? 64 : v;
}
void TAppSettings::SetVolume(int volume) { ini_.WriteInteger(S, "volume", volume); }

bool TAppSettings::Mute() const { return ini_.ReadBool(S, "mute", false); }
void TAppSettings::SetMute(bool mute) { ini_.WriteBool(S, "mute", mute); }

int TAppSettings::Priority() const { return ini_.ReadInteger(S, "priority", 1); }
void TAppSettings::SetPriority(int priority) { ini_.WriteInteger(S, "priority", priority); }

std::string TAppSettings::SnapOutPutDir() const {
  return ini_.ReadString(S, "SnapOutPutDir", DefaultOutputFolder());
}
void TAppSettings::SetSnapOutPutDir(const std::string &dir) {
  ini_.WriteString(S, "SnapOutPutDir", dir);
}

bool TAppSettings::SnapFullSize() const { return ini_.ReadBool(S, "snapFullSize", true); }
void TAppSettings::SetSnapFullSize(bool on) { ini_.WriteBool(S, "snapFullSize", on); }
bool TAppSettings::SnapSmallSize() const { return ini_.ReadBool(S, "snapSmallSize", true); }
void TAppSettings::SetSnapSmallSize(bool on) { ini_.WriteBool(S, "snapSmallSize", on); }
bool TAppSettings::SnapBmp() const { return ini_.ReadBool(S, "snapBmp", true); }
void TAppSettings::SetSnapBmp(bool on) { ini_.WriteBool(S, "snapBmp", on); }
bool TAppSettings::SnapJpg() const { return ini_.ReadBool(S, "snapJpg", true); }
void TAppSettings::SetSnapJpg(bool on) { ini_.WriteBool(S, "snapJpg", on); }

int TAppSettings::JpgCmp() const { return ini_.ReadInteger(S, "jpgCmp", 30); }
// Stored as given; `SaveSnapshots` clamps it to 1..100 when saving, so 150 acts as 100.
void TAppSettings::SetJpgCmp(int quality) { ini_.WriteInteger(S, "jpgCmp", quality); }

// Uses a section of its own with the bare number as key: group 3 is key "3".
bool TAppSettings::GroupCollapsed(int group) const {
  return ini_.ReadBool(GroupStatesSection, std::to_string(group), true);
}
void TAppSettings::SetGroupCollapsed(int group, bool collapsed) {
  ini_.WriteBool(GroupStatesSection, std::to_string(group), collapsed);
}
