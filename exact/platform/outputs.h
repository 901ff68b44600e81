// The output files of one command, declared together: checked against each
// other, opened before the work (so that a name that cannot be written stops
// it early), and put in place together once everything is written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "exact/platform/output_file.h"

namespace ccm_exact {

//   Outputs outputs;
//   OutputFile& csv = outputs.add("--csv", opt.csv_path);
//   if (std::string e = outputs.conflict(); !e.empty()) ...  // two on one name
//   if (std::string e = outputs.open(); !e.empty()) ...      // one cannot be written
//   if (csv.is_open()) csv.write(text);
//   if (std::string e = outputs.commit(); !e.empty()) ...
class Outputs {
 public:
  // Declares the output of `option` at `path` ("-": standard output; empty:
  // not asked for, and its file is never opened). by_name: the bytes come
  // from a writer that opens the file itself (a figure).
  OutputFile& add(const char* option, const std::string& path, bool by_name = false);

  // The first two outputs that name the same file or are both "-", as one
  // line (same_output_error); empty when there are none.
  std::string conflict() const;

  // Opens every output asked for, in the order declared; stops at the first
  // that fails and returns its error.
  std::string open();

  // True unless an output goes to standard output, which then has it to
  // itself: the report is held back.
  bool report_on_stdout() const;

  // Puts every open output in place, in the order declared; stops at the
  // first that fails and returns its error.
  std::string commit();

 private:
  struct Entry {
    const char* option;
    std::string path;
    bool by_name;
    std::unique_ptr<OutputFile> file;
  };
  std::vector<Entry> entries_;
};

}  // namespace ccm_exact
