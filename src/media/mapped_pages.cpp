#include "media/mapped_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The mapping's length sits ahead of the data, which starts a vector's width in.
constexpr size_t kHeader = 64;

#if defined(__SANITIZE_ADDRESS__)
// The allocator's memory, which the address sanitizer watches for reaches past the end.
constexpr bool kMap = false;
#else
constexpr bool kMap = true;
#endif

} // namespace

uint8_t *MapPages(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHeader) return nullptr;
  size_t length = bytes + kHeader;
  uint8_t *base = nullptr;
  if (kMap) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    length = (length + page - 1) / page * page;
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    base = static_cast<uint8_t *>(p);
  } else {
    length = (length + kHeader - 1) / kHeader * kHeader;
    base = static_cast<uint8_t *>(std::aligned_alloc(kHeader, length));
    if (!base) return nullptr;
    std::memset(base, 0, length);
  }
  std::memcpy(base, &length, sizeof length);
  return base + kHeader;
}

void UnmapPages(uint8_t *data) {
  if (!data) return;
  uint8_t *base = data - kHeader;
  size_t length;
  std::memcpy(&length, base, sizeof length);
  if (kMap)
    munmap(base, length);
  else
    std::free(base);
}
