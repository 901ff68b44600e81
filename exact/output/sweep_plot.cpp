#include "exact/output/sweep_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "exact/output/decimal_text.h"
#include "exact/output/plot.h"
#include "exact/output/report.h"

namespace ccm_exact {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

// An axis's value as a legend writes it: short, exact where it is short.
std::string axis_value_text(const SweepAxis& axis, slong k) {
  Rational v;
  axis_value(v, axis, k);
  return short_title(exact_decimal(v), 6, 40);
}

// The quantity's label on an axis: its name before the first ", " of the
// label ("sup |v - u*|, the proven bound" -> "sup |v - u*|").
std::string axis_label(const Quantity& q) {
  const std::string& label = q.label.empty() ? q.name : q.label;
  return label.substr(0, label.find(", "));
}

std::string sweep_caption(const SweepRequest& req, const std::vector<SweepCells>& rows) {
  std::vector<std::pair<std::string, std::string>> swept;
  std::string over;
  for (const SweepAxis& a : req.axes) {
    Rational from, to;
    axis_value(from, a, 0);
    axis_value(to, a, a.count - 1);
    swept.emplace_back(a.name, "from " + short_title(exact_decimal(from), 6, 40) + " to " +
                                   short_title(exact_decimal(to), 6, 40) + " (" +
                                   std::to_string(a.count) +
                                   (req.intervals ? " boxes that tile it)" : " values)"));
    over += (over.empty() ? "" : " and ") + a.name;
  }
  std::size_t failed = 0;
  for (const SweepCells& row : rows)
    failed += row.status != "ok";
  const std::string label = req.quantity.label.empty() ? req.quantity.name : req.quantity.label;
  std::string out = model_caption(req.model, swept) + " Mode: a sweep of " + label + " over " +
                    over + ", each set ";
  out += req.intervals ? std::string(
                             "u* of the functional equation proven for every value "
                             "in its box")
         : req.equation ? std::string("u* of the functional equation")
                        : "the truncated system of order N=" + std::to_string(req.truncated.order) +
                              " with series terms M=" + std::to_string(terms_of(req.truncated));
  out += "; " + std::to_string(rows.size()) + " sets, " + std::to_string(failed) + " failed.";
  out += " Digits: " + std::to_string(sweep_digits(req)) + ".";
  return out;
}

// The values drawn: the midpoints of the solved sets (NaN for the others);
// a bound spans decades and is drawn on a log axis, as itself.
std::vector<double> values(const std::vector<SweepCells>& rows) {
  std::vector<double> out;
  for (const SweepCells& row : rows)
    out.push_back(row.status == "ok" ? row.mid : kNaN);
  return out;
}

// Curves of the values over one axis: rows k of `at` (indices into rows).
// Error bars where the radius shows; a cross under the lowest value for a
// failed set. Returns whether a bar or a cross was drawn.
struct Drawn {
  bool bar = false, failed = false;
};
Drawn curve(Panel& panel, const std::vector<SweepCells>& rows, const std::vector<double>& x,
            const std::vector<std::size_t>& at, const Range& all, bool log, Series s,
            const std::string& failed_name) {
  Drawn drawn;
  const double visible = kVisibleRadius * visible_scale(all);
  Series crosses;
  crosses.name = failed_name;
  crosses.colour = s.colour;
  crosses.width = 0;
  crosses.mark = kCross;
  // Under the least value, by a tenth of the range (of a decade at least
  // on a log axis).
  const double low = all.empty() ? (log ? 1 : 0)
                     : log
                         ? all.lo / std::pow(10.0, std::max(0.1, std::log10(all.hi / all.lo) / 10))
                         : all.lo - std::max(all.hi - all.lo, std::fabs(all.lo) / 100) / 10;
  bool any_bar = false;
  std::vector<double> lo, hi;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const SweepCells& row = rows[at[k]];
    const bool ok = row.status == "ok";
    s.x.push_back(x[k]);
    s.y.push_back(ok ? row.mid : kNaN);
    const bool bar = ok && !log && row.rad >= visible;
    lo.push_back(bar ? row.mid - row.rad : kNaN);
    hi.push_back(bar ? row.mid + row.rad : kNaN);
    any_bar = any_bar || bar;
    if (!ok) {
      crosses.x.push_back(x[k]);
      crosses.y.push_back(low);
      drawn.failed = true;
    }
  }
  // A curve of failed sets alone is not named: its crosses are.
  if (std::none_of(s.y.begin(), s.y.end(), [](double y) { return std::isfinite(y); }))
    s.name.clear();
  if (any_bar) {
    s.lo = std::move(lo);
    s.hi = std::move(hi);
    drawn.bar = true;
  }
  panel.series.push_back(std::move(s));
  if (!crosses.x.empty()) panel.series.push_back(std::move(crosses));
  return drawn;
}

std::string curve_note(const Drawn& d) {
  std::string note =
      d.bar ? "bars: the radius, where it shows" : "every radius below 1e-3 of the range shown";
  if (d.failed) note += "; crosses: failed sets";
  return note;
}

}  // namespace

Figure sweep_figure(const SweepRequest& req, const std::vector<SweepCells>& rows) {
  Figure figure;
  const std::string label = axis_label(req.quantity);
  const bool log = req.quantity.kind != nullptr && req.quantity.kind->log_scale;
  figure.caption = sweep_caption(req, rows);
  const std::vector<double> v = values(rows);
  Range all;
  for (double y : v)
    if (!log || y > 0) all.add(y);
  Panel panel;
  panel.pad_x = true;
  panel.log_y = log;
  panel.y_label = label;

  if (req.intervals && req.axes.size() == 1) {
    // The tube: on each box the proven lo and hi of the quantity for every
    // value in it, as the edges of a band (steps from box to box).
    figure.headline = label + " over " + req.axes[0].name + ", proven on every box";
    panel.x_label = req.axes[0].name;
    Series lower, upper;
    lower.name = "lo and hi, proven for every " + req.axes[0].name + " in each box";
    lower.colour = upper.colour = 0;
    lower.width = upper.width = 1.0;
    bool failed = false;
    Series crosses;
    crosses.name = "failed boxes";
    crosses.colour = 1;
    crosses.width = 0;
    crosses.mark = kCross;
    for (const SweepCells& c : rows) {
      if (c.lo.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (Series* s : {&lower, &upper}) {
          s->x.push_back(nan);
          s->y.push_back(nan);
        }
        failed = true;
        continue;
      }
      for (const double x : {c.x_lo, c.x_hi}) {
        lower.x.push_back(x);
        lower.y.push_back(c.q_lo);
        upper.x.push_back(x);
        upper.y.push_back(c.q_hi);
      }
    }
    panel.series.push_back(std::move(lower));
    panel.series.push_back(std::move(upper));
    if (failed) {
      for (const SweepCells& c : rows) {
        if (!c.lo.empty()) continue;
        crosses.x.push_back((c.x_lo + c.x_hi) / 2);
        crosses.y.push_back(all.empty() ? 0 : all.lo);
      }
      panel.series.push_back(std::move(crosses));
    }
    figure.panels.push_back(std::move(panel));
    return figure;
  }
  if (req.axes.size() == 1) {
    figure.headline = label + " over " + req.axes[0].name;
    panel.x_label = req.axes[0].name;
    std::vector<std::size_t> at(rows.size());
    for (std::size_t k = 0; k < at.size(); ++k)
      at[k] = k;
    Series s;
    s.colour = 0;
    s.width = 1.2;
    s.mark = kDisc;
    s.mark_size = 0.8;
    panel.note = curve_note(curve(panel, rows, axis_doubles(req.axes[0]), at, all, log, s, ""));
    figure.panels.push_back(std::move(panel));
    return figure;
  }

  const SweepAxis& a0 = req.axes[0];
  const SweepAxis& a1 = req.axes[1];
  figure.headline = label + " over " + a0.name + " and " + a1.name;
  const std::size_t n0 = static_cast<std::size_t>(a0.count),
                    n1 = static_cast<std::size_t>(a1.count);
  if (std::min(n0, n1) <= kMostCurves) {
    // One curve per value of the axis with fewer values (the second on a tie).
    const bool over_first = n0 >= n1;
    const SweepAxis& along = over_first ? a0 : a1;
    const SweepAxis& across = over_first ? a1 : a0;
    panel.x_label = along.name;
    const std::vector<double> x = axis_doubles(along);
    constexpr int kMarks[] = {kDisc, kSquare, kTriangle, kDiamond, kCircle, kOpenSquare};
    Drawn any;
    for (slong c = 0; c < across.count; ++c) {
      std::vector<std::size_t> at;
      for (slong k = 0; k < along.count; ++k) {
        const slong i0 = over_first ? k : c, i1 = over_first ? c : k;
        at.push_back(static_cast<std::size_t>(i0 * a1.count + i1));
      }
      Series s;
      s.name = across.name + " = " + axis_value_text(across, c);
      s.colour = static_cast<int>(c);
      s.width = 1.0;
      s.mark = kMarks[c % 6];
      const Drawn d = curve(panel, rows, x, at, all, log, s, "failed sets");
      any.bar = any.bar || d.bar;
      any.failed = any.failed || d.failed;
    }
    // The crosses of all the curves in one legend entry, after the curves'.
    for (Series& s : panel.series)
      if (s.mark == kCross) s.colour = 6;
    std::stable_partition(panel.series.begin(), panel.series.end(),
                          [](const Series& s) { return s.mark != kCross; });
    panel.note = curve_note(any);
    figure.panels.push_back(std::move(panel));
    return figure;
  }

  // A heat map with contour lines over the grid.
  HeatMap map;
  map.x = axis_doubles(a0);
  map.y = axis_doubles(a1);
  map.log_z = log;
  map.z_label = label;
  const double visible = kVisibleRadius * visible_scale(all);
  bool any_ring = false, any_failed = false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const bool ok = rows[k].status == "ok" && (!log || rows[k].mid > 0);
    map.z.push_back(ok ? (log ? std::log10(rows[k].mid) : rows[k].mid) : kNaN);
    const bool ring = ok && !log && rows[k].rad >= visible;
    map.ring.push_back(ring);
    any_ring = any_ring || ring;
    any_failed = any_failed || !ok;
  }
  panel.x_label = a0.name;
  panel.y_label = a1.name;
  panel.log_y = false;
  panel.pad_x = false;
  panel.heat = std::move(map);
  panel.note = any_ring ? "rings: a radius of 1e-3 of the range or more"
                        : "every radius below 1e-3 of the range";
  if (any_failed) panel.note += "; crosses, grey: failed sets";
  panel.note += "; lines: contours at the labelled values";
  figure.panels.push_back(std::move(panel));
  return figure;
}

std::string draw_sweep_plot(const std::string& path, PlotFormat format, const SweepRequest& req,
                            const std::vector<SweepCells>& rows, const FigureRequest& request) {
  if (req.axes.empty() || req.axes.size() > 2) return "a figure needs one or two axes";
  if (rows.size() != static_cast<std::size_t>(sweep_size(req))) return "rows missing";
  return draw_figure(path, format, sweep_figure(req, rows), request);
}

}  // namespace ccm_exact
