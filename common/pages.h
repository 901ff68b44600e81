// Memory for the big tables, obtained from the system in one piece.
#pragma once

#include <cstddef>

namespace ccm {

// `bytes` of zeroed memory on a 2 MB boundary, every 4 KB page of it
// touched, so that a lack of memory shows here and not in a later step; it
// is kept until the program ends. nullptr when the memory cannot be had.
//   char* p = map_zeroed_pages(6 << 20);  // p[0] == 0, p[(6 << 20) - 1] == 0
char* map_zeroed_pages(std::size_t bytes);

}  // namespace ccm
