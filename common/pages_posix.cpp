#include <sys/mman.h>

#include <cstdint>

#include "common/pages.h"

namespace ccm {

char* map_zeroed_pages(std::size_t bytes) {
  // One mapping of whole huge pages, trimmed to start on a huge-page
  // boundary and offered to the kernel as huge pages (a hint), so that
  // clearing it costs a few faults instead of one per small page. The part
  // past `bytes` costs memory only in huge pages.
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = mmap(nullptr, size + kHuge - kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
  if (aligned > start) munmap(p, aligned - start);
  if (const std::size_t tail = start + size + kHuge - kPage - (aligned + size); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  char* const first = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(first, size, MADV_HUGEPAGE);
#endif
  // Fresh anonymous pages are zero. Without huge pages, the small pages past
  // `bytes` are never touched.
  for (std::size_t i = 0; i < bytes; i += kPage)
    reinterpret_cast<volatile char*>(first)[i] = 0;
  return first;
}

}  // namespace ccm
