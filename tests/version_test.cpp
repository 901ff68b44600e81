// ccm::kVersion against the project() line of the top CMakeLists.txt, read
// with a regular expression the way the Python packaging reads it: the line
// must stay on one line in that form, and the header must follow it.
#include "version/version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(Version, IsTheVersionOfTheProjectLine) {
  std::ifstream in(TOP_CMAKELISTS_PATH);
  ASSERT_TRUE(in) << TOP_CMAKELISTS_PATH;
  const std::regex project_line(
      R"(project\(cc_model VERSION ([0-9]+(\.[0-9]+)*) LANGUAGES CXX\)\s*)");
  std::vector<std::string> versions;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, project_line)) versions.push_back(match[1]);
  }
  ASSERT_EQ(versions.size(), 1u) << "project() lines of that form in " << TOP_CMAKELISTS_PATH;
  EXPECT_EQ(versions[0], ccm::kVersion);
}

}  // namespace
