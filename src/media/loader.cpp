// Loads the media libraries at run time and binds every entry point into `ff`;
// owns the process-wide codec lock. Knows nothing of what the libraries are used for.
#include "media/loader.h"

#include <cassert>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

#include "media/cpu_tuning.h"
#include "media/ffapi.h"
#include "media/logger.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Loading runs from LoadLibs through LoadLib, which opens one library, has Bind check its major
// version and look up its symbols, and records the outcome in that library's status slot. Failures
// inside Bind travel as a LoadError and end up, like those of opening, as text in lastError_ with
// a false return. Unloading goes the other way, from dependents to the libraries they need. The
// entry table is shared by the whole process, so its pointers may be called only while the library
// behind them is loaded.
TFFEntries ff;

namespace {

// What a library allocates while it loads and keeps for good is the library's own, not a
// leak of ours; the leak checker is told so (it cannot even name such a library once it
// has been unloaded again).
struct TLoadTimeAllocations {
#if defined(__SANITIZE_ADDRESS__)
  TLoadTimeAllocations() { __lsan_disable(); }
  ~TLoadTimeAllocations() { __lsan_enable(); }
#endif
};

// Indexed directly by TLibraryId, so the rows must stay in the order of the enum.
constexpr TLibraryItem kItems[libCount] = {
    {libAVUtil, "avutil", "libavutil.so.57", "avutil_version", LIBAVUTIL_VERSION_MAJOR},
    {libSwResample, "swresample", "libswresample.so.4", "swresample_version",
     LIBSWRESAMPLE_VERSION_MAJOR},
    {libSwScale, "swscale", "libswscale.so.6", "swscale_version", LIBSWSCALE_VERSION_MAJOR},
    {libAVCodec, "avcodec", "libavcodec.so.59", "avcodec_version", LIBAVCODEC_VERSION_MAJOR},
    {libAVFormat, "avformat", "libavformat.so.59", "avformat_version", LIBAVFORMAT_VERSION_MAJOR},
    {libAVFilter, "avfilter", "libavfilter.so.8", "avfilter_version", LIBAVFILTER_VERSION_MAJOR},
    {libAVDevice, "avdevice", "libavdevice.so.59", nullptr, 59},
    {libSDL, "SDL2", "libSDL2-2.0.so.0", "SDL_GetVersion", SDL_MAJOR_VERSION},
};

// dlerror hands out its text once and then clears it, so this must be called right after the
// failure and only once per failure.
std::string dlError() {
  const char *e = dlerror();
  return e ? e : "unknown error";
}

// Text past 2047 characters is cut. A pattern with only two %s leaves c unused, which printf
// permits.
std::string format(const char *fmt, const std::string &a, const std::string &b,
                   const std::string &c = {}) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str(), c.c_str());
  return buf;
}

// Follows symbolic links, as stat does, and accepts anything but a directory.
bool isRegularFile(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

struct LoadError {
  std::string text;
};

} // namespace

const TLibraryItem &TFFmpegLoader::Item(TLibraryId id) { return kItems[id]; }

std::string TFFmpegLoader::LibraryFileName(TLibraryId id) const {
  if (!status_[id].FileName.empty()) return status_[id].FileName;
  return kItems[id].SoName;
}

// Runs before any symbol is bound, so a library of another major version, whose structures may be
// laid out differently, is turned away first. An item without a VersionProc passes unchecked.
void TFFmpegLoader::CheckVersion(const TLibraryItem &item, const std::string &fileName,
                                 void *handle) {
  if (!item.VersionProc) return;
  void *sym = dlsym(handle, item.VersionProc);
  if (!sym)
    throw LoadError{format("Load function %s@%s error: %s", item.VersionProc, fileName, dlError())};
  int found;
  if (item.Id == libSDL) {
    SDL_version v{};
    reinterpret_cast<decltype(&::SDL_GetVersion)>(sym)(&v);
    found = v.major;
  } else {
    // The libraries pack their version as major << 16 | minor << 8 | micro: 59.37.100 is 3876196,
    // and shifting by 16 leaves 59.
    found = static_cast<int>(reinterpret_cast<unsigned (*)()>(sym)() >> 16);
  }
  if (found != item.Version)
    throw LoadError{format("Load library %s error: %s", fileName,
                           "major version " + std::to_string(found) + " found, " +
                               std::to_string(item.Version) + " expected")};
}

// Expands to one test per known entry point and looks up just those of this library. The first
// missing symbol throws, so LoadLib sets Loaded only after a complete pass.
void TFFmpegLoader::Bind(TLibraryId id, const std::string &fileName, void *handle) {
  CheckVersion(kItems[id], fileName, handle);
#define FF_BIND_ENTRY(lib, name)                                                                   \
  if (lib == id) {                                                                                 \
    dlerror();                                                                                     \
    void *sym = dlsym(handle, #name);                                                              \
    if (!sym) throw LoadError{format("Load function %s@%s error: %s", #name, fileName, dlError())}; \
    ff.name = reinterpret_cast<decltype(ff.name)>(sym);                                            \
  }
  FF_ENTRIES(FF_BIND_ENTRY)
#undef FF_BIND_ENTRY
}

void TFFmpegLoader::Clear(TLibraryId id) {
#define FF_CLEAR_ENTRY(lib, name)                                                                  \
  if (lib == id) ff.name = nullptr;
  FF_ENTRIES(FF_CLEAR_ENTRY)
#undef FF_CLEAR_ENTRY
}

// Returns with handle and Loaded flag either both set or both unset. A library already loaded is
// not opened or bound again.
bool TFFmpegLoader::LoadLib(TLibraryId id) {
  TLibraryStatus &st = status_[id];
  if (!st.Handle) {
    const std::string fileName = LibraryFileName(id);
    const auto cut = fileName.rfind('/');
    std::string folder = cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    // The library path counts only for a name without a folder: "/opt/av/libx.so" keeps
    // "/opt/av/", while a bare "libx.so" takes libraryPath_.
    if (folder.empty() && !libraryPath_.empty()) {
      folder = libraryPath_;
      if (folder.back() != '/') folder += '/';
    }
    // The folder's copy first; otherwise the system's own search by the bare name.
    const std::string full = folder + name;
    const bool inFolder = !folder.empty() && isRegularFile(full);
    // Drops any stale error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    {
      [[maybe_unused]] TLoadTimeAllocations libraryOwned;
      // RTLD_NOW makes unresolved symbols fail here instead of at a later call. RTLD_LOCAL keeps
      // the library's names out of the global scope; they are reached through the handle.
      st.Handle = dlopen(inFolder ? full.c_str() : name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!st.Handle) {
      lastError_ = format("Load library %s error: %s", full, dlError());
      return false;
    }
  }
  if (!st.Loaded) {
    try {
      // Binding has to come before the processor tuning, which itself calls through the entry
      // table.
      Bind(id, LibraryFileName(id), st.Handle);
      st.Loaded = true;
      // Before any codec or scaler of this process picks its kernels.
      if (id == libAVUtil) TuneLibraryCpuFlags();
    } catch (const LoadError &e) {
      lastError_ = e.text;
    }
  }
  if (!st.Loaded) {
    UnloadLib(id);
    return false;
  }
  if (id == libAVUtil && autoHookLog_) HookLibraryLog();
  return true;
}

// Walks the ids upwards, which is dependency order. One failure unloads the whole set, including
// members that were loaded before this call.
bool TFFmpegLoader::LoadLibs(TLibrarySet set) {
  assert(!set.Empty());
  for (int i = 0; i < libCount; ++i) {
    const auto id = static_cast<TLibraryId>(i);
    if (set.Contains(id) && !LoadLib(id)) {
      UnloadLibs(set);
      return false;
    }
  }
  return true;
}

bool TFFmpegLoader::IsLoaded(TLibraryId id) const {
  return status_[id].Handle && status_[id].Loaded;
}

// An empty set counts as not loaded.
bool TFFmpegLoader::LibsLoaded(TLibrarySet set) const {
  if (set.Empty()) return false;
  for (int i = 0; i < libCount; ++i)
    if (set.Contains(static_cast<TLibraryId>(i)) && !IsLoaded(static_cast<TLibraryId>(i)))
      return false;
  return true;
}

// Does nothing for a library that is not loaded. The log hook goes first, while the entries are
// still bound and the code still mapped; the pointers are cleared before dlclose can unmap what
// they point to.
void TFFmpegLoader::UnloadLib(TLibraryId id) {
  TLibraryStatus &st = status_[id];
  if (st.Loaded) {
    if (id == libAVUtil) UnhookLibraryLog();
    Clear(id);
    st.Loaded = false;
  }
  if (st.Handle) {
    dlclose(st.Handle);
    st.Handle = nullptr;
  }
}

void TFFmpegLoader::UnloadLibs(TLibrarySet set) {
  assert(!set.Empty());
  // Dependents first, so that no library outlives one it needs.
  for (int i = libCount - 1; i >= 0; --i)
    if (set.Contains(static_cast<TLibraryId>(i))) UnloadLib(static_cast<TLibraryId>(i));
}

// Built on first use. The loader has no destructor that unloads, so libraries still loaded at exit
// stay mapped.
TFFmpegLoader &FFLoader() {
  static TFFmpegLoader loader;
  return loader;
}

std::recursive_mutex &CodecLock() {
  static std::recursive_mutex lock;
  return lock;
}
