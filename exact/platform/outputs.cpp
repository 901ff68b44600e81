/*
 * Runs a command's outputs through conflict check, opening and commit, delegating each file's work
 * to its OutputFile.
 */
#include "exact/platform/outputs.h"

namespace ccm_exact {

OutputFile& Outputs::add(const char* option, const std::string& path, bool by_name) {
  entries_.push_back({option, path, by_name, std::make_unique<OutputFile>()});
  // The file is on the heap, so this reference survives later add() calls that reallocate
  // entries_.
  return *entries_.back().file;
}

std::string Outputs::conflict() const {
  std::vector<NamedOutput> named;
  for (const Entry& e : entries_)
    named.push_back({e.option, &e.path});
  return same_output_error(named);
}

std::string Outputs::open() {
  for (Entry& e : entries_) {
    if (e.path.empty()) continue;
    if (std::string error = e.file->open(e.path, e.by_name); !error.empty()) return error;
  }
  return "";
}

bool Outputs::report_on_stdout() const {
  for (const Entry& e : entries_) {
    if (e.path == "-") return false;
  }
  return true;
}

std::string Outputs::commit() {
  for (Entry& e : entries_) {
    if (!e.file->is_open()) continue;
    // On an error, outputs committed earlier in the loop stay in place.
    if (std::string error = e.file->commit(); !error.empty()) return error;
  }
  return "";
}

}  // namespace ccm_exact
