#include "exact/check.h"

#include <arb_poly.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exact/normal.h"
#include "exact/plot.h"

namespace ccm_exact {

namespace {

// Points on the curve of u in the figure, over the whole interval.
constexpr int kCurvePoints = 201;

// Significant digits at most: u and the residual in the table file, and both
// on standard output. Fewer are written when fewer are certified.
constexpr slong kFileDigitsU = 20;
constexpr slong kFileDigitsResidual = 6;
constexpr slong kShortDigitsU = 8;
constexpr slong kShortDigitsResidual = 3;

int fail(const std::string& message) {
  std::cerr << "cc_model_exact: " << message << '\n';
  return 2;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// A file that appears under its name only when it is complete: it is written
// under a temporary name in the same directory, flushed to disk and renamed
// into place by commit(). Without a commit the temporary file is removed.
class PendingFile {
 public:
  // Creates the temporary file; `error` says why it could not be made.
  PendingFile(const std::string& path, std::string& error) : path_(path) {
    const std::size_t slash = path.find_last_of('/');
    dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
      error = "cannot write " + path + ": not a file name";
      return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "cannot write " + path + ": " + errno_text(EISDIR);
      return;
    }
    std::string name = (dir_ == "/" ? "" : dir_) + "/." + base + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
      error = "cannot write " + path + ": " + errno_text(errno);
      return;
    }
    ::close(fd);
    temp_.assign(buf.data());
  }
  ~PendingFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& temp_path() const { return temp_; }

  // Flushes the written temporary file to disk and renames it into place.
  std::string commit() {
    const int fd = ::open(temp_.c_str(), O_RDONLY);
    if (fd < 0) return "cannot write " + path_ + ": " + errno_text(errno);
    const bool synced = ::fsync(fd) == 0;
    const int sync_err = errno;
    ::close(fd);
    if (!synced) return "cannot write " + path_ + ": " + errno_text(sync_err);
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
      return "cannot write " + path_ + ": " + errno_text(errno);
    temp_.clear();
    // The rename itself reaches the disk with the directory.
    const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return {};
  }

 private:
  std::string path_, dir_, temp_;
};

std::string ball_text(const arb_t b, slong digits) {
  char* s = arb_get_str(b, digits, ARB_STR_NO_RADIUS);
  std::string out(s);
  flint_free(s);
  return out;
}

double ball_mid(const arb_t b) {
  return arf_get_d(arb_midref(b), ARF_RND_NEAR);
}

// x_i = -0.24 + 0.48 i / (k - 1) as an exact quotient.
void check_point(arb_t x, int i, int k, slong prec) {
  arb_set_si(x, 12 * static_cast<slong>(i) - 6 * static_cast<slong>(k - 1));
  arb_div_si(x, x, 25 * static_cast<slong>(k - 1), prec);
}

// One polynomial at one point.
struct Value {
  Ball u, residual;
};

struct Row {
  double x = 0;
  Value certified;
  std::optional<Value> printed;
};

std::string write_table(const std::string& path, const std::vector<Row>& rows) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "w"), &std::fclose);
  if (!f) return errno_text(errno);
  std::fputs("x,u,residual,u_printed,residual_printed\n", f.get());
  for (const Row& row : rows) {
    std::fprintf(f.get(), "%.15g,%s,%s,", row.x, ball_text(row.certified.u, kFileDigitsU).c_str(),
                 ball_text(row.certified.residual, kFileDigitsResidual).c_str());
    if (row.printed) {
      std::fprintf(f.get(), "%s,%s", ball_text(row.printed->u, kFileDigitsU).c_str(),
                   ball_text(row.printed->residual, kFileDigitsResidual).c_str());
    } else {
      std::fputs(",", f.get());
    }
    std::fputs("\n", f.get());
  }
  if (std::ferror(f.get())) return errno_text(errno);
  FILE* raw = f.release();
  if (std::fclose(raw) != 0) return errno_text(errno);
  return {};
}

void print_short_table(const std::vector<Row>& rows, bool with_printed) {
  std::printf("%8s  %-14s %-10s", "x", "u", "residual");
  if (with_printed) std::printf("  %-14s %-10s", "u_printed", "residual_printed");
  std::printf("\n");
  for (const Row& row : rows) {
    std::printf("%8.4f  %-14s %-10s", row.x, ball_text(row.certified.u, kShortDigitsU).c_str(),
                ball_text(row.certified.residual, kShortDigitsResidual).c_str());
    if (row.printed) {
      std::printf("  %-14s %-10s", ball_text(row.printed->u, kShortDigitsU).c_str(),
                  ball_text(row.printed->residual, kShortDigitsResidual).c_str());
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

// The curve of u over [-r, r] and the residuals at the rows, for the figure.
PlotCurve plot_curve(const char* label, arb_srcptr u, slong len, const CheckModel& model,
                     const std::vector<Row>& rows, bool printed, slong prec) {
  PlotCurve c;
  c.label = label;
  Ball x, ux;
  for (int i = 0; i < kCurvePoints; ++i) {
    arb_set_si(x, 2 * i - (kCurvePoints - 1));
    arb_div_si(x, x, kCurvePoints - 1, prec);
    arb_mul(x, x, model.r, prec);
    _arb_poly_evaluate(ux, u, len, x, prec);
    c.x.push_back(ball_mid(x));
    c.u.push_back(ball_mid(ux));
  }
  for (const Row& row : rows) {
    c.xr.push_back(row.x);
    c.res.push_back(ball_mid(printed ? row.printed->residual : row.certified.residual));
  }
  return c;
}

}  // namespace

int run_check(const CheckRequest& request, const CheckModel& model, const BallVec& certified,
              const std::vector<double>& printed, slong prec) {
  const int k = request.points;
  if (k < 2) return fail("--points needs at least 2 points, not " + std::to_string(k));
  if (certified.size() == 0) return fail("no coefficients to check");
  if (!request.svg_path.empty() && !plot_available())
    return fail("--plot " + request.svg_path + ": " + draw_check_plot({}, {}));

  // Both files are made before the work, so that a bad name stops the run
  // early, and they appear only when both are complete.
  std::string error;
  std::optional<PendingFile> csv, svg;
  if (!request.csv_path.empty()) {
    csv.emplace(request.csv_path, error);
    if (!error.empty()) return fail(error);
  }
  if (!request.svg_path.empty()) {
    svg.emplace(request.svg_path, error);
    if (!error.empty()) return fail(error);
  }

  BallVec printed_u(static_cast<slong>(printed.size()));
  for (std::size_t j = 0; j < printed.size(); ++j)
    arb_set_d(printed_u[static_cast<slong>(j)], printed[j]);

  std::vector<Row> rows(static_cast<std::size_t>(k));
  Ball x;
  for (int i = 0; i < k; ++i) {
    Row& row = rows[static_cast<std::size_t>(i)];
    check_point(x, i, k, prec);
    row.x = ball_mid(x);
    relative_residual(row.certified.residual, row.certified.u, certified.data(), certified.size(),
                      x, model, prec);
    if (!printed.empty()) {
      row.printed.emplace();
      relative_residual(row.printed->residual, row.printed->u, printed_u.data(), printed_u.size(),
                        x, model, prec);
    }
  }
  print_short_table(rows, !printed.empty());

  if (csv) {
    error = write_table(csv->temp_path(), rows);
    if (!error.empty()) return fail("cannot write " + request.csv_path + ": " + error);
  }
  if (svg) {
    PlotData data;
    data.title = model.title;
    data.curves.push_back(
        plot_curve("certified", certified.data(), certified.size(), model, rows, false, prec));
    if (!printed.empty()) {
      data.curves.push_back(
          plot_curve("printed", printed_u.data(), printed_u.size(), model, rows, true, prec));
    }
    error = draw_check_plot(svg->temp_path(), data);
    if (!error.empty()) return fail("cannot draw " + request.svg_path + ": " + error);
  }
  for (PendingFile* f : {csv ? &*csv : nullptr, svg ? &*svg : nullptr}) {
    if (f == nullptr) continue;
    error = f->commit();
    if (!error.empty()) return fail(error);
  }
  return 0;
}

}  // namespace ccm_exact
