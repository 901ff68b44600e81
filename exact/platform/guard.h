// The process-wide guards of cc_model_exact: descriptors 0 to 2 always
// open, signals that end a run remove its temporary files, broken pipes and
// the file size limit become write errors, and an allocation failure inside
// FLINT, Arb or GMP becomes one error line and a status of its own.
// A library user may install none, some or all of them.
#pragma once

#include <signal.h>

namespace ccm_exact {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of them, and remembers which were closed.
//   cc_model_exact >&-  -> descriptor 1 is /dev/null, stdout_was_closed()
void open_standard_descriptors();
// True when descriptor 1 was closed at open_standard_descriptors(): every
// write to standard output then fails with EBADF.
bool stdout_was_closed();

// Ignores SIGPIPE and SIGXFSZ (their writes fail with EPIPE and EFBIG
// instead), and makes SIGINT, SIGTERM and SIGHUP remove the temporary files
// held by hold_temporary() before they end the process as they would have.
//   install_signal_guards(); kill -TERM <pid>  -> no .u.csv.XXXXXX left
void install_signal_guards();

// Makes a failed allocation in FLINT, Arb, MPFR or GMP write
// "cc_model_exact: out of memory", remove the temporary files and end the
// process with `status`, instead of aborting with the library's message.
//   install_memory_guard(kExitNoMemory)
void install_memory_guard(int status);

// The line and the end of an allocation failure, as the memory guard does it;
// for a caller that catches std::bad_alloc where it can do no better.
[[noreturn]] void out_of_memory(int status);

// A temporary file's name that the signal guard removes while it is held.
// Hold it from before the file is created until after it is renamed or
// removed; with the signals blocked in between (SignalBlock), no signal
// falls into the gap. At most 8 names are held at a time.
//   TemporaryName t; SignalBlock b; create(name); t.hold(name);
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() { release(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  // False when the name is too long or every slot is taken; the file is then
  // not removed by a signal.
  bool hold(const char* name);
  void release();

 private:
  int slot_ = -1;
};

// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime, so that a file is
// created and held (or renamed and released) as one step.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

}  // namespace ccm_exact
