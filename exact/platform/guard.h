// The process-wide guards of cc_model_exact: descriptors 0 to 2 always
// open, signals that end a run remove its temporary files, broken pipes and
// the file size limit become write errors (a reader of standard output that
// has gone, a quiet end), and an allocation failure inside
// FLINT, Arb or GMP becomes one error line and a status of its own.
// A library user may install none, some or all of them.
#pragma once

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ccm_exact {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of them, and remembers which were closed.
//   cc_model_exact >&-  -> descriptor 1 is /dev/null, stdout_was_closed()
void open_standard_descriptors();
// True when descriptor 1 was closed at open_standard_descriptors(): every
// write to standard output then fails with EBADF.
bool stdout_was_closed();

// Ignores SIGPIPE and SIGXFSZ (their writes fail with EPIPE and EFBIG
// instead), and makes every other signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
// SIGXCPU, the real-time signals, SIGABRT, SIGSEGV, ...) remove the
// temporary files held by a TemporaryName before it ends the process as it
// would have. A signal that the parent made the process ignore, or that is
// already handled (by a sanitizer), is left as it is.
//   install_signal_guards(); kill -QUIT <pid>  -> no .u.csv.XXXXXX left
void install_signal_guards();

// Makes a write to standard output that fails because its reader has gone
// (EPIPE: the reading end of the pipe closed, as `| head -1` does) end the
// process at once with `status` and no line, its temporary files removed:
// the reader wanted no more, which is no error to report. Without it such a
// write fails as any other (the library's use, the tests).
//   install_quiet_pipe_end(kExitOutputError); cc_model_exact | head -1  -> status 5
void install_quiet_pipe_end(int status);

// Ends the process as install_quiet_pipe_end says when it is installed, `err`
// is EPIPE and `fd` writes to what standard output writes to (descriptor 1,
// or a copy of it); returns otherwise. For the writers of standard output,
// after a failed write.
//   if (!ccm::write_all(fd, bytes)) { end_if_reader_gone(fd, errno); ... }
void end_if_reader_gone(int fd, int err);

// Makes a failed allocation in FLINT, Arb, MPFR or GMP write
// "cc_model_exact: out of memory", remove the temporary files and end the
// process with `status`, instead of aborting with the library's message.
//   install_memory_guard(kExitNoMemory)
void install_memory_guard(int status);

// The line and the end of an allocation failure, as the memory guard does it;
// for a caller that catches std::bad_alloc where it can do no better. Of
// threads that fail at once, the first writes the line and ends the
// process; the others wait for that end.
[[noreturn]] void out_of_memory(int status);

// The threads that the address space limit (RLIMIT_AS) leaves room for, at
// most `wanted` (at least 1). glibc gives each thread a stack and its own
// malloc arena, which reserves 64 MB of address space: under a finite limit
// the threads are capped to what half the room left holds at their stack
// and 8 MB each, and the arenas (M_ARENA_MAX) to what the threads leave.
// Without a limit nothing changes.
//   prlimit --as=800000000 (34 MB taken): 15 threads wanted -> 15, 7 arenas
//   and the main one
int threads_within_memory(int wanted);

// A last resort for a time limit that a computation looks at only between
// its steps: a thread that, `after` seconds from start(), writes
// "cc_model_exact: LINE in STAGE, at a step that the limit does not divide
// (ended N s after it)" and ends the process with `status`, the temporary
// files removed, unless disarm() came first. While a Hold lives it waits, so
// that what is being written then (a report) is complete. STAGE is what the
// run last said it does (stage()).
//   TimeGuard guard; guard.start(2.0, 1.0, 8, "the time limit of 1 s (--max-seconds) was reached");
//   guard.stage("attempt 1 at 640 bits: the solve");
//   { TimeGuard::Hold hold(guard); write the report }
//   guard.disarm();  // before the outputs are put in place
class TimeGuard {
 public:
  TimeGuard() = default;
  ~TimeGuard() { disarm(); }
  TimeGuard(const TimeGuard&) = delete;
  TimeGuard& operator=(const TimeGuard&) = delete;

  // `after` seconds from now, `late` of them past the limit (for the line).
  void start(double after, double late, int status, const std::string& line);
  void stage(const std::string& where);
  void disarm();

  class Hold {
   public:
    explicit Hold(TimeGuard& guard) : lock_(guard.mutex_) {}

   private:
    std::unique_lock<std::mutex> lock_;
  };

 private:
  void watch(std::chrono::steady_clock::time_point end);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  int status_ = 0;
  double late_ = 0;
  std::string line_, stage_;
  std::thread thread_;
};

// A temporary file's name that the signal guard removes while it is held:
// relative to a directory's descriptor (removed from that directory even
// after it has been renamed), or to the working directory. Hold it from
// before the file is created until after it is renamed or removed, and keep
// the descriptor open while it is held; with the signals blocked in between
// (SignalBlock), no signal falls into the gap. At most 8 names are held at a
// time.
//   TemporaryName t; SignalBlock b; create(name); t.hold(name);
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() { release(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  // False when the name is too long or every slot is taken; the file is then
  // not removed by a signal.
  bool hold(const char* name) { return hold(AT_FDCWD, name); }
  bool hold(int dir_fd, const char* name);
  void release();

 private:
  int slot_ = -1;
};

// Blocks the signals that end the process (all that the signal guard
// handles, SIGABRT and SIGSEGV as sent by another process included) in the
// calling thread for its lifetime, so that a file is created and held (or
// renamed and released) as one step: a signal that comes meanwhile is
// handled after it. That holds for the process while no other thread may take
// the signal: the commands create their files before a sweep's workers or
// TimeGuard's watch start, and put them in place after those have ended.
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
