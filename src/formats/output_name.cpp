// Output naming and the folder rule shared by the converted files and the snapshots.
// The caller decides what the warning looks like; nothing here shows anything.
#include "formats/output_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "formats/global.h"
#include "formats/inifile.h"
#include "formats/settings.h"

namespace fs = std::filesystem;

namespace {

// Success is judged by looking at the disk again after the attempt, because create_directories
// returns false when the folder is already there, for example when another process made it in
// between. An empty path, or one occupied by a regular file, gives false.
bool makeFolder(const std::string &folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

std::string withSlash(std::string folder) {
  if (GlobalObject().RightChars(folder, 1) != "/") folder += '/';
  return folder;
}

// The link itself is examined, not its target, so a dangling symbolic link also counts as a taken
// name.
bool exists(const std::string &path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

std::string OutputFolderWarning(const std::string &folder, const std::string &fallback) {
  return "Cannot create output directory:" + folder + ".It will create default directory " +
         fallback + "!";
}

std::string EnsureSettingsFolder(const std::string &key, const std::string &def,
                                 const TOutputNameSources &sources) {
  TIniFile ini(sources.SettingsFile.empty() ? GlobalObject().SettingsFile() : sources.SettingsFile);
  std::string folder = ini.ReadString(SettingsSection, key, def);
  if (!makeFolder(folder)) {
    const std::string fallback = DefaultOutputFolder();
    if (sources.Warn) sources.Warn(OutputFolderWarning(folder, fallback), "Warning");
    if (!makeFolder(fallback))
      throw std::runtime_error("Cannot create output directory:" + fallback);
    // The setting is overwritten only once the fallback folder exists, so a failure of both
    // folders leaves the stored value as it was.
    ini.WriteString(SettingsSection, key, fallback);
    folder = fallback;
  }
  return withSlash(folder);
}

std::string MakeOutputName(const std::string &sourcePath, const std::string &suffix,
                           const TOutputNameSources &sources) {
  const std::string folder = EnsureSettingsFolder("OutPutDir", DefaultOutputFolder(), sources);
  const std::string base = folder + fs::path(sourcePath).stem().string();
  std::string name = base + "_(new)" + suffix;
  auto taken = [&](const std::string &path) {
    return exists(path) || (sources.Taken && sources.Taken(path));
  };
  // The order matters: a claim may create a file, so it is tried only on a name that passed both
  // checks in taken.
  auto unavailable = [&](const std::string &path) {
    return taken(path) || (sources.Claim && !sources.Claim(path));
  };
  // The call that ends the loop is also the one that claimed the name, so nothing may change name
  // afterwards. With "a.b.mkv" and ".mp4" the first try is "a.b_(new).mp4", the next
  // "a.b_(new_1).mp4".
  for (int n = 1; unavailable(name); ++n) name = base + "_(new_" + std::to_string(n) + ")" + suffix;
  return name;
}

bool ClaimOutputFile(const std::string &path) {
  // O_EXCL joins the existence test and the creation into one step; a separate test beforehand
  // would leave a gap in which another process could take the name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // Only this error means "try the next number". A missing folder or a refused permission would
  // fail for every number, so it has to throw or the loop in MakeOutputName would not end.
  if (errno == EEXIST) return false;
  throw std::runtime_error("Cannot create the output file " + path + ": " + std::strerror(errno));
}
