// A library preloaded into cc_model_exact (LD_PRELOAD) that makes one call
// of its output files fail, as a full or failing disk would:
//   CCM_FAIL=fsync:2:5  the 2nd fsync fails with errno 5 (EIO)
// Calls: write and fsync (on descriptors above 2 only, so that the report
// and the error line still get through) and rename (or renameat). One more
// plan is not a failure but another process at work:
//   CCM_FAIL=plant:1:0  the 1st rename succeeds, then a new file takes the name
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// True when this call of `call` is the one CCM_FAIL names; sets errno then.
bool fails(const char* call) {
  static int counts[4];
  static const char* const kCalls[4] = {"write", "fsync", "rename", "plant"};
  const char* plan = std::getenv("CCM_FAIL");
  if (plan == nullptr) return false;
  char name[16] = {};
  int at = 0, err = 0;
  if (std::sscanf(plan, "%15[a-z]:%d:%d", name, &at, &err) != 3) return false;
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(kCalls[i], call) != 0) continue;
    ++counts[i];
    if (std::strcmp(name, call) == 0 && counts[i] == at) {
      errno = err;
      return true;
    }
  }
  return false;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  if (fd > 2 && fails("write")) return -1;
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}

int fsync(int fd) {
  if (fd > 2 && fails("fsync")) return -1;
  return next<int (*)(int)>("fsync")(fd);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (fails("rename")) return -1;
  const int done =
      next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
  if (done == 0 && fails("plant")) {
    // Another file at the name: the renamed one removed, a new one made.
    unlinkat(to_dir, to, 0);
    const int fd = openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      next<ssize_t (*)(int, const void*, size_t)>("write")(fd, "planted\n", 8);
      close(fd);
    }
  }
  return done;
}

int rename(const char* from, const char* to) {
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

}  // extern "C"
