// A file that appears under its name complete or not at all.
#pragma once

#include <string>

namespace ccm_exact {

// The bytes go to a temporary file in the target's directory, made by open()
// before the work so that a name that cannot be written stops the run early.
// commit() syncs the temporary file, renames it over the target and syncs the
// directory. Until then the target is untouched; a failure on the way, or
// the destructor without a commit, removes the temporary file.
//
//   OutputFile f;
//   if (std::string e = f.open("out/u.csv"); !e.empty()) ...  // out/.u.csv.XXXXXX
//   f.write("order,value\n");  // or let a library write to f.temp_path()
//   if (std::string e = f.commit(); !e.empty()) ...           // out/u.csv
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `path`, with the mode of a new file.
  // Returns an empty string or the error in one line, "PATH: why".
  std::string open(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The temporary file's name, for writers that open a file themselves;
  // empty unless open.
  const std::string& temp_path() const { return temp_; }

  // Appends bytes to the temporary file. Returns an empty string or the
  // error; after an error the temporary file is gone.
  std::string write(const std::string& bytes);

  // Syncs the temporary file, renames it over the target and syncs the
  // directory. Returns an empty string or the error. An error up to the
  // rename leaves the target as it was and removes the temporary file; an
  // error in the sync of the directory leaves the new file in place, but its
  // rename may not be on the disk yet.
  std::string commit();

  // Removes the temporary file, if any.
  void discard();

 private:
  std::string fail(int err);

  std::string path_, dir_, temp_;
  int fd_ = -1;
};

}  // namespace ccm_exact
