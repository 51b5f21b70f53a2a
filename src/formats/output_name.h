// Destination names of converted files: the output folder from the settings, the source's
// base name and the "_(new)" marker, numbered past files that exist. Converts nothing.
#pragma once

#include <functional>
#include <string>

// Shown when the stored output folder cannot be made (text, caption).
using TOutputWarning = std::function<void(const std::string &text, const std::string &caption)>;

struct TOutputNameSources {
  std::string SettingsFile; // empty: the global object's
  // Told when the stored folder cannot be made; unset: nobody is told.
  TOutputWarning Warn;
  // Names already promised to another file of the same run count as taken, so that two
  // sources of one base name never write into the same output.
  std::function<bool(const std::string &path)> Taken;
  // Takes a free name for good: true when this caller now owns the name, false when someone
  // else got there first (the next name is tried then); throws std::runtime_error when the
  // name cannot be taken at all. Unset: the name is only chosen, not taken.
  std::function<bool(const std::string &path)> Claim;
};

// A Claim that creates the file, empty, only when it does not exist yet (create-exclusive),
// so that two runs writing into one folder at the same time never choose the same name.
// The caller removes the file again when it never writes it. Throws std::runtime_error with
// the reason when the file cannot be created for another cause than being there already.
bool ClaimOutputFile(const std::string &path);

// The message for a stored folder that cannot be made; `fallback` is the folder used instead.
std::string OutputFolderWarning(const std::string &folder, const std::string &fallback);

// The folder a setting names, made with its parents when missing. When it cannot be made,
// the warning is given, the default output folder is made and written back under `key`
// (section "settings"), and that is used. Ends with "/". Throws std::runtime_error when not
// even the default folder can be made.
std::string EnsureSettingsFolder(const std::string &key, const std::string &def,
                                 const TOutputNameSources &sources);

// Output folder + the source's file name without its last extension + "_(new)" + suffix;
// when that file exists, "_(new_1)", "_(new_2)" ... up to the first free name (and, with a
// Claim, the first one the claim wins).
// `suffix` is the text after the marker: ".mp4", or "_ipod.mp4" for the list's column.
std::string MakeOutputName(const std::string &sourcePath, const std::string &suffix,
                           const TOutputNameSources &sources = {});
