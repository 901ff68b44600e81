#include "exact/output/sweep_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "exact/output/decimal_text.h"
#include "exact/output/plot.h"
#include "exact/output/report.h"

#ifdef CCM_HAVE_PLPLOT
#include <plstream.h>
#endif

namespace ccm_exact {

#ifdef CCM_HAVE_PLPLOT

namespace {

// Colour map 0: background, ink, grid, the curve, failed sets.
enum Colour : PLINT { kPaper = 0, kInk = 1, kGrid = 2, kCurve = 3, kFailed = 4 };
constexpr PLINT kRed[] = {255, 0, 215, 31, 214};
constexpr PLINT kGreen[] = {255, 0, 215, 90, 39};
constexpr PLINT kBlue[] = {255, 0, 215, 180, 40};
constexpr PLFLT kTextScale = 0.8;
constexpr const char* kDot = "#[0x25cf]";
constexpr const char* kRing = "#[0x25cb]";
constexpr const char* kCross = "#[0x2715]";

// What a radius is measured against: the range of the values, or the
// magnitude of a single one.
double visible_scale(const Range& values) {
  if (values.empty()) return 1;
  if (values.hi > values.lo) return values.hi - values.lo;
  return values.hi != 0 ? std::fabs(values.hi) : 1;
}

std::vector<double> axis_doubles(const SweepAxis& axis) {
  std::vector<double> out;
  Rational v;
  for (slong k = 0; k < axis.count; ++k) {
    axis_value(v, axis, k);
    out.push_back(fmpq_get_d(v));
  }
  return out;
}

std::string sweep_title(const SweepRequest& req) {
  std::string out = req.quantity.name + " over ";
  for (std::size_t a = 0; a < req.axes.size(); ++a)
    out += (a > 0 ? " and " : "") + req.axes[a].name;
  out += (req.equation ? std::string(", u* of the equation")
                       : ", N=" + std::to_string(req.truncated.order) +
                             ", M=" + std::to_string(terms_of(req.truncated))) +
         ", " + std::to_string(sweep_digits(req)) + " digits, " +
         (req.model.pi == Pi::single ? "single-precision pi" : "true pi");
  return out;
}

void frame(plstream& pls, const Range& x, const Range& y, const std::string& xlabel,
           const std::string& ylabel) {
  pls.wind(x.lo, x.hi, y.lo, y.hi);
  pls.col0(kGrid);
  pls.width(0.5);
  pls.box("g", 0.0, 0, "g", 0.0, 0);
  pls.col0(kInk);
  pls.width(1.0);
  pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  pls.mtex("b", 3.0, 0.5, 0.5, plot_text(xlabel).c_str());
  pls.mtex("l", 6.0, 0.5, 0.5, plot_text(ylabel).c_str());
}

void mark(plstream& pls, double x, double y, const char* glyph, PLINT colour, double scale) {
  pls.col0(colour);
  pls.schr(0, kTextScale * scale);
  pls.string(1, &x, &y, glyph);
  pls.schr(0, kTextScale);
}

void curve(plstream& pls, const SweepRequest& req, const std::vector<SweepCells>& rows,
           const std::string& label) {
  const std::vector<double> xs = axis_doubles(req.axes[0]);
  Range xr, yr;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    xr.add(xs[i]);
    if (rows[i].status == "ok") yr.add(rows[i].mid);
  }
  const double visible = kVisibleRadius * visible_scale(yr);
  for (const SweepCells& row : rows) {
    if (row.status == "ok" && row.rad >= visible) {
      yr.add(row.mid - row.rad);
      yr.add(row.mid + row.rad);
    }
  }
  const Range x = xr.padded(), y = yr.padded();
  pls.vpor(0.14, 0.95, 0.12, 0.86);
  frame(pls, x, y, req.axes[0].name, label);

  // The curve through consecutive solved sets; a failed set breaks it.
  pls.col0(kCurve);
  pls.width(1.6);
  std::vector<PLFLT> px, py;
  auto flush = [&] {
    if (px.size() > 1) pls.line(static_cast<PLINT>(px.size()), px.data(), py.data());
    px.clear();
    py.clear();
  };
  bool any_bar = false, any_failed = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].status != "ok") {
      flush();
      continue;
    }
    px.push_back(xs[i]);
    py.push_back(rows[i].mid);
  }
  flush();
  pls.width(1.0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SweepCells& row = rows[i];
    if (row.status != "ok") {
      mark(pls, xs[i], y.lo + (y.hi - y.lo) / 30, kCross, kFailed, 1.0);
      any_failed = true;
      continue;
    }
    mark(pls, xs[i], row.mid, kDot, kCurve, 0.6);
    if (row.rad >= visible) {
      PLFLT bx = xs[i], lo = row.mid - row.rad, hi = row.mid + row.rad;
      pls.col0(kFailed);
      pls.erry(1, &bx, &lo, &hi);
      any_bar = true;
    }
  }
  pls.col0(kInk);
  std::string note = "every radius below 1e-3 of the range shown";
  if (any_bar) note = "bars: the radius, where it shows";
  if (any_failed) note += "; crosses: failed sets";
  pls.mtex("t", 1.2, 0.0, 0.0, plot_text(note).c_str());
}

void heat_map(plstream& pls, const SweepRequest& req, const std::vector<SweepCells>& rows,
              const std::string& label) {
  const std::vector<double> xs = axis_doubles(req.axes[0]), ys = axis_doubles(req.axes[1]);
  const std::size_t nx = xs.size(), ny = ys.size();
  // Cell edges halfway between neighbouring values.
  auto edges = [](const std::vector<double>& v) {
    std::vector<double> e(v.size() + 1);
    const double half = v.size() > 1 ? (v[1] - v[0]) / 2 : std::max(std::fabs(v[0]) / 20, 0.5);
    e[0] = v[0] - half;
    for (std::size_t k = 1; k < v.size(); ++k)
      e[k] = (v[k - 1] + v[k]) / 2;
    e[v.size()] = v.back() + (v.size() > 1 ? (v.back() - v[v.size() - 2]) / 2 : half);
    return e;
  };
  const std::vector<double> ex = edges(xs), ey = edges(ys);
  Range vr;
  for (const SweepCells& row : rows)
    if (row.status == "ok") vr.add(row.mid);
  if (vr.empty()) vr = {0, 1};
  const double span = vr.hi > vr.lo ? vr.hi - vr.lo : 1;
  const double visible = kVisibleRadius * visible_scale(vr);

  const Range x{std::min(ex.front(), ex.back()), std::max(ex.front(), ex.back())};
  const Range y{std::min(ey.front(), ey.back()), std::max(ey.front(), ey.back())};
  pls.vpor(0.13, 0.80, 0.12, 0.86);
  pls.wind(x.lo, x.hi, y.lo, y.hi);
  bool any_ring = false, any_failed = false;
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const SweepCells& row = rows[i * ny + j];
      PLFLT cx[] = {ex[i], ex[i + 1], ex[i + 1], ex[i]};
      PLFLT cy[] = {ey[j], ey[j], ey[j + 1], ey[j + 1]};
      if (row.status == "ok") {
        pls.col1((row.mid - vr.lo) / span);
      } else {
        pls.col0(kGrid);
      }
      pls.fill(4, cx, cy);
      if (row.status != "ok") {
        mark(pls, xs[i], ys[j], kCross, kFailed, 1.0);
        any_failed = true;
      } else if (row.rad >= visible) {
        mark(pls, xs[i], ys[j], kRing, kInk, 0.9);
        any_ring = true;
      }
    }
  }
  pls.col0(kInk);
  pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  pls.mtex("b", 3.0, 0.5, 0.5, plot_text(req.axes[0].name).c_str());
  pls.mtex("l", 6.0, 0.5, 0.5, plot_text(req.axes[1].name).c_str());
  std::string note = "every radius below 1e-3 of the range";
  if (any_ring) note = "rings: a radius of 1e-3 of the range or more";
  if (any_failed) note += "; crosses: failed sets";
  pls.mtex("t", 1.2, 0.0, 0.0, plot_text(note).c_str());

  // The colour bar: the values from the least to the greatest.
  pls.vpor(0.86, 0.89, 0.12, 0.86);
  pls.wind(0, 1, vr.lo, vr.lo + span);
  constexpr int kStrips = 128;
  for (int k = 0; k < kStrips; ++k) {
    const double a = vr.lo + span * k / kStrips, b = vr.lo + span * (k + 1) / kStrips;
    PLFLT cx[] = {0, 1, 1, 0};
    PLFLT cy[] = {a, a, b, b};
    pls.col1((k + 0.5) / kStrips);
    pls.fill(4, cx, cy);
  }
  pls.col0(kInk);
  pls.box("bc", 0.0, 0, "bcmstv", 0.0, 0);
  pls.mtex("r", 6.5, 0.5, 0.5, plot_text(label).c_str());
}

}  // namespace

std::string draw_sweep_plot(const std::string& path, PlotFormat format, const SweepRequest& req,
                            const std::vector<SweepCells>& rows) {
  if (req.axes.empty() || req.axes.size() > 2) return "a figure needs one or two axes";
  if (rows.size() != static_cast<std::size_t>(sweep_size(req))) return "rows missing";
  {
    plstream pls;
    pls.sdev(plot_device(format));
    pls.sfnam(path.c_str());
    pls.spage(0, 0, 900, 700, 0, 0);
    pls.scmap0(kRed, kGreen, kBlue, static_cast<PLINT>(std::size(kRed)));
    // Colour map 1, dark blue through teal and green to yellow.
    PLFLT pos[] = {0.0, 0.35, 0.7, 1.0};
    PLFLT r[] = {0.27, 0.13, 0.48, 0.99};
    PLFLT g[] = {0.00, 0.56, 0.82, 0.91};
    PLFLT b[] = {0.33, 0.55, 0.32, 0.14};
    pls.scmap1n(256);
    pls.scmap1l(true, 4, pos, r, g, b, nullptr);
    pls.init();
    pls.adv(0);
    pls.schr(0, kTextScale);
    pls.col0(kInk);
    pls.vpor(0.0, 1.0, 0.0, 0.96);
    pls.mtex("t", -0.5, 0.5, 0.5, plot_text(short_title(sweep_title(req), 12, 200)).c_str());
    // A bound spans decades: drawn as its logarithm.
    std::vector<SweepCells> logs;
    const bool log_scale = req.quantity.kind->log_scale;
    if (log_scale) {
      for (const SweepCells& row : rows) {
        SweepCells& copy = logs.emplace_back(row);
        if (copy.status == "ok") copy.mid = std::log10(copy.mid);
      }
    }
    const std::vector<SweepCells>& drawn = log_scale ? logs : rows;
    const std::string label = log_scale ? "log10 " + req.quantity.name : req.quantity.name;
    if (req.axes.size() == 1) {
      curve(pls, req, drawn, label);
    } else {
      heat_map(pls, req, drawn, label);
    }
  }  // the stream closes the file
  if (!plot_complete(path, format)) {
    return "the figure's file was not written in full";
  }
  return {};
}

#else

std::string draw_sweep_plot(const std::string&, PlotFormat, const SweepRequest&,
                            const std::vector<SweepCells>&) {
  return kNoPlotting;
}

#endif

}  // namespace ccm_exact
