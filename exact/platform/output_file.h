// An output file of cc_model_exact: what stands at its name decides how it
// is written.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "exact/platform/guard.h"

namespace ccm_exact {

// How open() writes a name, from what stands there:
//  - nothing, or a regular file with one link: replaced. The bytes go to a
//    temporary file beside the name (".NAME.XXXXXX", shortened for a long
//    name), which commit() syncs and renames over it: the name shows the old
//    file or the complete new one. A replaced file keeps its mode and, where
//    the user may give it, its owner and group. The temporary file is made
//    and removed through a descriptor of its directory, so that it goes also
//    where the directory has been renamed in between.
//  - a character device, a FIFO or a pipe (also through a symbolic link, so
//    /dev/null and /dev/stdout), or the file that standard output or error
//    writes to: in place, all at the commit.
//  - "-": standard output, in place ("./-" is a file of that name).
//  - anything else is refused: a directory, a socket, a block device, a
//    regular file with other hard links (replacing it would cut them off,
//    writing in place would not be all or nothing), and a symbolic link to a
//    regular file or to nothing (give the file's own name).
//
//   OutputFile f;
//   if (std::string e = f.open("out/u.csv"); !e.empty()) ...  // out/.u.csv.XXXXXX
//   f.write("order,value\n");  // or let a library write to f.writer_path()
//   if (std::string e = f.commit(); !e.empty()) ...           // out/u.csv
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks what stands at `path` and prepares the writing: the temporary
  // file, or the open device. `by_name`: the bytes come from a writer that
  // opens writer_path() itself (it then gets a temporary file in $TMPDIR for
  // an in-place name). Returns an empty string or the error in one line,
  // "PATH: why".
  std::string open(const std::string& path, bool by_name = false);

  bool is_open() const { return fd_ >= 0; }
  bool in_place() const { return in_place_; }
  // True for "-".
  bool is_stdout() const { return stdout_; }
  const std::string& path() const { return path_; }
  // The temporary file's name; empty when there is none.
  const std::string& temp_path() const { return temp_; }
  // The name a writer that opens the file itself is to use: the temporary
  // file, reached without a '%' in its name (which some writers expand).
  const std::string& writer_path() const { return writer_; }

  // Appends bytes. Returns an empty string or the error; after an error the
  // temporary file is gone.
  std::string write(std::string_view bytes);

  // Puts the bytes in place: syncs the temporary file, renames it over the
  // name and syncs the directory (or the file once more where the directory
  // cannot be read), and checks that the name holds the new file; or writes
  // them to the device. Returns an empty string or the error. An error up to
  // the rename leaves the name as it was and removes the temporary file.
  std::string commit();

  // Removes the temporary file, if any, and closes the file.
  void discard();

 private:
  std::string fail(int err);
  std::string open_replaced(const struct stat* existing);
  std::string open_in_place(int fd, bool by_name);
  std::string commit_replaced();
  std::string commit_in_place();

  std::string path_, dir_, temp_, writer_;
  std::string temp_base_;  // a replaced file's temporary file, in the directory of dir_fd_
  std::string buffer_;     // the bytes of an in-place file until the commit
  int fd_ = -1;            // the temporary file, or the device of an in-place file
  int temp_fd_ = -1;       // an in-place file's temporary file for a writer by name
  int dir_fd_ = -1;        // a replaced file's directory, as it was at open()
  bool in_place_ = false;
  bool stdout_ = false;
  TemporaryName held_;
};

// True when two output names lead to the same file: the same device and
// inode, or, for names that are not there yet, the same directory and base
// name. Then one would overwrite the other.
//   same_output("u.csv", "./u.csv") -> true
bool same_output(const std::string& a, const std::string& b);

// An output as the command line names it: the option and the name ("-":
// standard output; empty: not asked for).
struct NamedOutput {
  const char* option;
  const std::string* path;
};

// The first two outputs that name the same file (same_output) or are both
// "-", as one line; empty when there are none.
//   {{"--csv", "s.csv"}, {"--check", "./s.csv"}}
//     -> "--csv s.csv and --check ./s.csv name the same file"
std::string same_output_error(const std::vector<NamedOutput>& outputs);

}  // namespace ccm_exact
