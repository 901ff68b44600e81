#include <windows.h>

#include <cstdint>

#include "common/pages.h"

namespace ccm {

char* map_zeroed_pages(std::size_t bytes) {
  // Committed memory is zero and counted against the commit limit at once;
  // VirtualAlloc places it on a 64 KB boundary, so a little more is reserved
  // and the 2 MB boundary found inside. Large pages would need a privilege.
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  void* p = VirtualAlloc(nullptr, bytes + kHuge, MEM_RESERVE, PAGE_NOACCESS);
  if (p == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  char* const first = reinterpret_cast<char*>((start + kHuge - 1) / kHuge * kHuge);
  if (VirtualAlloc(first, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(p, 0, MEM_RELEASE);
    return nullptr;
  }
  for (std::size_t i = 0; i < bytes; i += kPage)
    reinterpret_cast<volatile char*>(first)[i] = 0;
  return first;
}

}  // namespace ccm
