// cc_model_exact's outputs byte for byte against the files in golden/: the
// report, CSV and JSON of the default run, the check, --equation and a sweep
// of each route. A sweep's seconds are the one field that varies; they are
// blanked on both sides, and a document's program path is written as
// cc_model_exact. CCM_UPDATE_GOLDEN=1 writes the files anew instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "exact/tests/exact_run.h"
#include "tests/process.h"

namespace {

namespace fs = std::filesystem;

// The seconds of a sweep's rows as 0: the JSON's field, and the CSV's column
// (found by its header) in a file or on standard output.
std::string without_seconds(const std::string& name, const std::string& text) {
  if (name.ends_with(".json")) {
    static const std::regex seconds("\"seconds\": [0-9.e+-]+");
    return std::regex_replace(text, seconds, "\"seconds\": 0");
  }
  const std::vector<std::string> rows = ccm_exact_test::lines(text);
  if (rows.empty()) return text;
  const std::vector<std::string> header = ccm_exact_test::fields(rows[0]);
  std::size_t column = 0;
  while (column < header.size() && header[column] != "seconds")
    ++column;
  if (column == header.size()) return text;
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> f = ccm_exact_test::fields(rows[i]);
    if (i > 0 && column < f.size()) f[column] = "0";
    for (std::size_t k = 0; k < f.size(); ++k)
      out += (k ? "," : "") + f[k];
    out += '\n';
  }
  return out;
}

// A JSON document's argv[0], the program's path, as "cc_model_exact": the
// path depends on the build folder.
std::string without_program_path(const std::string& text) {
  static const std::regex path("\"argv\": \\[\"[^\"]*\"");
  return std::regex_replace(text, path, "\"argv\": [\"cc_model_exact\"");
}

TEST(ExactGolden, OutputsAreByteForByteTheStoredOnes) {
  const struct {
    const char* name;  // the golden files are NAME.txt (standard output) and NAME.EXT
    std::vector<std::string> args;
    std::vector<std::string> files;  // the extensions of the files the run writes
  } cases[] = {
      {"default", {"--csv", "default.csv", "--json", "default.json"}, {"csv", "json"}},
      {"check", {"--check", "check.csv", "--points", "5"}, {"csv"}},
      {"equation", {"--equation", "--csv", "equation.csv"}, {"csv"}},
      {"sweep",
       {"--sweep", "gam=1.5:2.5:3", "--quantity", "uN0", "--csv", "sweep.csv", "--json",
        "sweep.json"},
       {"csv", "json"}},
      {"sweep_equation",
       {"--equation", "--digits", "10", "--sweep", "sig=0.004:0.005:2", "--json",
        "sweep_equation.json"},
       {"json"}},
  };
  const bool update = std::getenv("CCM_UPDATE_GOLDEN") != nullptr;
  const fs::path dir = fs::temp_directory_path() / ("ccm_golden_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ccm_exact_test::Result r = ccm_exact_test::run_exact(c.args, dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> outputs = {
        {std::string(c.name) + ".txt", r.out}};
    for (const std::string& ext : c.files) {
      const std::string file = std::string(c.name) + "." + ext;
      outputs.push_back({file, without_program_path(ccm_test::read_file((dir / file).string()))});
    }
    for (auto& [file, text] : outputs) {
      const fs::path golden = fs::path(EXACT_GOLDEN_DIR) / file;
      if (update) {
        std::ofstream(golden, std::ios::binary) << text;
        continue;
      }
      EXPECT_EQ(without_seconds(file, text),
                without_seconds(file, ccm_test::read_file(golden.string())))
          << file << " differs from " << golden;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
