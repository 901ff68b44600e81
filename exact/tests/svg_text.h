// A small XML reader, enough for the SVG that PLplot writes, for the tests of
// the figure.
#pragma once

#include <string>
#include <vector>

namespace ccm_exact_test {

// well_formed: every element is closed in order; texts: the text of each
// <text> element, its character entities decoded.
struct Svg {
  bool well_formed = false;
  std::string root;
  std::vector<std::string> texts;
  std::string error;
};

Svg read_svg(const std::string& doc);

}  // namespace ccm_exact_test
