#include "exact/output/plot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "exact/output/decimal_text.h"
#include "exact/output/report.h"

#ifdef CCM_HAVE_PLPLOT
#include <plstream.h>
#endif

namespace ccm_exact {

namespace {

// A decimal number and nothing else around it (no sign, no hex, no inf).
bool plain_number(const std::string& text, double* out) {
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return false;
  }
  if (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.') return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::string parse_figure_size(const std::string& text, FigureRequest* out) {
  const std::size_t x = text.find_first_of("xX");
  double w = 0, h = 0;
  if (x == std::string::npos || !plain_number(text.substr(0, x), &w) ||
      !plain_number(text.substr(x + 1), &h)) {
    return "--size: expected WxH in inches, such as 6.5x4.5: " + text;
  }
  const auto inside = [](double v) { return v >= kFigureInchesMin && v <= kFigureInchesMax; };
  if (!inside(w) || !inside(h)) {
    return "--size: width and height must be from " + number_text(kFigureInchesMin) + " to " +
           number_text(kFigureInchesMax) + " inches: " + text;
  }
  out->width = w;
  out->height = h;
  return "";
}

std::string parse_font_scale(const std::string& text, FigureRequest* out) {
  double f = 0;
  if (!plain_number(text, &f)) return "--font-scale: not a number: " + text;
  if (!(f >= kFontScaleMin && f <= kFontScaleMax)) {
    return "--font-scale: must be from " + number_text(kFontScaleMin) + " to " +
           number_text(kFontScaleMax) + ": " + text;
  }
  out->font_scale = f;
  return "";
}

std::optional<PlotFormat> plot_format(std::string_view path) {
  if (path == "-") return PlotFormat::svg;
  const std::size_t dot = path.find_last_of("./");
  if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
  std::string ext;
  for (char ch : path.substr(dot + 1))
    ext += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == "svg") return PlotFormat::svg;
  if (ext == "pdf") return PlotFormat::pdf;
  if (ext == "png") return PlotFormat::png;
  return std::nullopt;
}

const char* plot_device(PlotFormat format) {
  switch (format) {
    case PlotFormat::pdf:
      return "pdfcairo";
    case PlotFormat::png:
      return "pngcairo";
    case PlotFormat::svg:
      break;
  }
  return "svg";
}

std::pair<int, int> page_units(const FigureRequest& request, PlotFormat format) {
  const double per_inch = format == PlotFormat::png ? kPngPixelsPerInch : 72.0;
  return {static_cast<int>(std::lround(request.width * per_inch)),
          static_cast<int>(std::lround(request.height * per_inch))};
}

bool plot_complete(const std::string& path, PlotFormat format) {
  std::ifstream in(path, std::ios::binary);
  if (!in.seekg(0, std::ios::end)) return false;
  const std::streamoff size = in.tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 64);
  std::string last(static_cast<std::size_t>(tail), '\0');
  if (!in.seekg(size - tail) || !in.read(last.data(), tail)) return false;
  if (format == PlotFormat::png) {
    // The IEND chunk: length 0, type, CRC.
    static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    const std::string end(kEnd, sizeof kEnd - 1);
    return last.size() >= end.size() &&
           last.compare(last.size() - end.size(), end.size(), end) == 0;
  }
  const std::string root = format == PlotFormat::pdf ? "%%EOF" : "</svg>";
  const std::size_t end = last.find_last_not_of(" \t\r\n");
  return end != std::string::npos && end + 1 >= root.size() &&
         last.compare(end + 1 - root.size(), root.size(), root) == 0;
}

std::string plain_svg_text(const std::string& svg) {
  std::string out;
  out.reserve(svg.size());
  std::size_t i = 0;
  while (i < svg.size()) {
    const std::size_t amp = svg.find("&#", i);
    if (amp == std::string::npos) break;
    out.append(svg, i, amp - i);
    const bool hex = amp + 2 < svg.size() && (svg[amp + 2] == 'x' || svg[amp + 2] == 'X');
    const std::size_t digits = amp + (hex ? 3 : 2);
    std::size_t semi = digits;
    while (semi < svg.size() && semi - digits < 8 &&
           (hex ? std::isxdigit(static_cast<unsigned char>(svg[semi]))
                : std::isdigit(static_cast<unsigned char>(svg[semi])))) {
      ++semi;
    }
    if (semi == digits || semi >= svg.size() || svg[semi] != ';') {
      out += "&#";
      i = amp + 2;
      continue;
    }
    const long code =
        std::strtol(svg.substr(digits, semi - digits).c_str(), nullptr, hex ? 16 : 10);
    if (code >= 0x20 && code < 0x7f && code != '<' && code != '>' && code != '&') {
      out += static_cast<char>(code);
    } else {
      out.append(svg, amp, semi + 1 - amp);
    }
    i = semi + 1;
  }
  out.append(svg, i, std::string::npos);
  return out;
}

std::string model_caption(const Model& model,
                          const std::vector<std::pair<std::string, std::string>>& replaced) {
  bool single = false;
  std::string params;
  for (const ParameterField& f : kParameterFields) {
    if (!params.empty()) params += ", ";
    params += f.name;
    const auto r = std::find_if(replaced.begin(), replaced.end(),
                                [&](const auto& p) { return p.first == f.name; });
    if (r != replaced.end()) {
      params += " " + r->second;
    } else {
      params += "=" + short_decimal(model.params.*f.field, &single);
    }
  }
  if (single)
    params += replaced.empty() ? " (single-precision values)"
                               : " (the fixed ones single-precision values)";
  return std::string("Model ") + model_name(model) + ": " + params + ", pi of the density " +
         (model.pi == Pi::single ? "single precision" : "exact") + ".";
}

Ticks linear_ticks(const Range& r, int most) {
  Ticks t;
  const double span = r.hi - r.lo;
  if (!(span > 0) || !std::isfinite(span)) return t;
  most = std::max(most, 2);
  // The least step of 1, 2 or 5 times a power of 10 with at most `most` ticks.
  double power = std::pow(10.0, std::floor(std::log10(span / most)));
  for (int guard = 0; guard < 8 && t.step == 0; ++guard, power *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double step = m * power;
      const double n = std::floor(r.hi / step + 1e-9) - std::ceil(r.lo / step - 1e-9) + 1;
      if (n <= most) {
        t.step = step;
        break;
      }
    }
  }
  if (t.step == 0) return t;
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(t.step) + 1e-9)));
  const bool plain = decimals <= 9 && std::max(std::fabs(r.lo), std::fabs(r.hi)) < 1e9;
  for (double k = std::ceil(r.lo / t.step - 1e-9); k * t.step <= r.hi + t.step * 1e-9; k += 1) {
    double v = k * t.step;
    if (std::fabs(v) < t.step * 1e-9) v = 0;
    char buf[48];
    if (plain) {
      std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    } else {
      std::snprintf(buf, sizeof buf, "%.3g", v);
    }
    t.at.push_back(v);
    t.labels.emplace_back(buf);
  }
  return t;
}

Figure check_plot_figure(const PlotData& data) {
  Figure figure;
  figure.headline = data.headline;
  figure.caption = data.caption;
  Panel upper, lower;
  upper.x_label = lower.x_label = "x";
  upper.y_label = "u(x)";
  lower.y_label = data.lower_label;
  lower.log_y = true;
  // The reference (the last curve) is a wide pale band under the others,
  // which are dashed and marked so that they show on it.
  constexpr int kMarks[] = {kCircle, kSquare, kDiamond};
  constexpr int kDashes[] = {1, 3, 2};
  for (std::size_t i = 0; i < data.curves.size(); ++i) {
    const PlotCurve& c = data.curves[i];
    const bool reference = i + 1 == data.curves.size() && data.curves.size() > 1;
    Series line, points;
    line.name = points.name = c.label;
    line.colour = points.colour = reference ? kPale : static_cast<int>(i);
    line.x = c.x;
    line.y = c.u;
    if (reference) {
      line.width = 5;
    } else {
      line.dash = points.dash = kDashes[i % 3];
      line.mark = points.mark = kMarks[i % 3];
      line.mark_every = std::max<int>(1, static_cast<int>(c.x.size() / 8));
      line.width = 1.2;
    }
    points.x = c.xr;
    points.width = 0.6;
    for (double v : c.res)
      points.y.push_back(std::fabs(v));
    upper.series.push_back(std::move(line));
    if (!points.x.empty()) lower.series.push_back(std::move(points));
  }
  // The band first, under the others.
  std::stable_partition(upper.series.begin(), upper.series.end(),
                        [](const Series& s) { return s.colour == kPale; });
  figure.panels = {std::move(upper), std::move(lower)};
  return figure;
}

std::string draw_check_plot(const std::string& path, const PlotData& data, PlotFormat format,
                            const FigureRequest& request) {
  return draw_figure(path, format, check_plot_figure(data), request);
}

std::string plot_text(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '#') out += '#';
    out += ch;
  }
  return out;
}

#ifdef CCM_HAVE_PLPLOT

namespace {

// Colour map 0: paper, ink, grid, no data, the pale band, then the series'
// colours (distinct also for readers with a colour vision deficiency).
enum Colour : PLINT { kPaper = 0, kInk, kGrid, kNoData, kBand, kFirstSeries };
constexpr PLINT kRed[] = {255, 0, 222, 200, 170, 0, 213, 0, 204, 230, 86, 90};
constexpr PLINT kGreen[] = {255, 0, 222, 200, 215, 114, 94, 158, 121, 159, 180, 90};
constexpr PLINT kBlue[] = {255, 0, 222, 200, 170, 178, 0, 115, 167, 0, 233, 90};
constexpr int kSeriesColours = static_cast<int>(std::size(kRed)) - kFirstSeries;

constexpr const char* kMarkGlyphs[kMarkCount] = {"#[0x25cf]", "#[0x25cb]", "#[0x25a0]",
                                                 "#[0x25a1]", "#[0x25b2]", "#[0x25bd]",
                                                 "#[0x25c6]", "#[0x2715]"};
// The glyphs' sizes that make them look alike, in points.
constexpr double kMarkPoints[kMarkCount] = {6.5, 7.5, 5.0, 6.0, 5.5, 7.0, 6.0, 7.0};

// Text sizes in points at --font-scale 1, for a page a journal column wide.
constexpr double kHeadPt = 10;
constexpr double kLabelPt = 8.5;
constexpr double kTickPt = 8;
constexpr double kLegendPt = 8;
constexpr double kCaptionPt = 7.5;
constexpr double kNotePt = 7.5;
// PLplot's character height to the font's size, as its drivers write it.
constexpr double kFontPerHeight = 1.29;
// A character's width, on average, in font sizes (a little above that of
// the sans-serif faces, so that a line estimated to fit does).
constexpr double kCharWidth = 0.58;
constexpr double kMargin = 6;  // points around the page's edge
// The significant digits that the numbers of a headline or caption keep,
// and the characters that each keeps.
constexpr int kTextDigits = 12;
// The least height of a panel's box, in points, that the text makes room
// for by shrinking, and how far it shrinks at most.
constexpr double kLeastPanel = 60;
constexpr double kLeastShrink = 0.7;
constexpr std::size_t kTextChars = 2000;
// Bands of the heat map's shading, and points at most that get a dot.
constexpr int kBands = 32;
constexpr std::size_t kMostDots = 900;

PLINT colour_of(int c) {
  if (c == kPale) return kBand;
  return kFirstSeries +
         static_cast<PLINT>(((c % kSeriesColours) + kSeriesColours) % kSeriesColours);
}

// The page in points, and how PLplot's millimetres and the device's units
// relate to them.
struct Page {
  plstream& pls;
  double w = 0, h = 0;      // points
  double mm_per_pt = 0;     // PLplot's millimetres in a point of the page
  double units_per_pt = 1;  // the device's units (line widths) in a point
  double font = 1;          // --font-scale

  void whole() const {
    pls.vpor(0, 1, 0, 1);
    pls.wind(0, w, 0, h);
  }
  // The viewport of a box in points, with the world coordinates x, y.
  void box(double x0, double y0, double x1, double y1, const Range& x, const Range& y) const {
    pls.vpor(x0 / w, x1 / w, y0 / h, y1 / h);
    pls.wind(x.lo, x.hi, y.lo, y.hi);
  }
  void size(double points) const { pls.schr(points * font / kFontPerHeight * mm_per_pt, 1.0); }
  void width(double points) const { pls.width(points * units_per_pt); }
  // Solid, dashed, dotted or dash-dot, in lengths that follow the page.
  void dash(int style) const {
    const auto um = [&](double points) {
      return static_cast<PLINT>(std::lround(points * mm_per_pt * 1000));
    };
    if (style == 1) {
      PLINT mark[] = {um(4.5)}, space[] = {um(2.5)};
      pls.styl(1, mark, space);
    } else if (style == 2) {
      PLINT mark[] = {um(1.2)}, space[] = {um(1.6)};
      pls.styl(1, mark, space);
    } else if (style == 3) {
      PLINT mark[] = {um(5), um(1.2)}, space[] = {um(1.8), um(1.8)};
      pls.styl(2, mark, space);
    } else {
      pls.lsty(1);
    }
  }
  // Text at (x, y) in the current window, centred vertically; `just` 0
  // left, 0.5 centred, 1 right; `raw` is PLplot's text with its escapes.
  void raw(double x, double y, double points, double just, const std::string& text,
           bool vertical = false) const {
    size(points);
    pls.ptex(x, y, vertical ? 0 : 1, vertical ? 1 : 0, just, text.c_str());
  }
  void text(double x, double y, double points, double just, const std::string& text,
            bool vertical = false) const {
    raw(x, y, points, just, plot_text(text), vertical);
  }
  double line(double points) const { return 1.25 * points * font; }
};

// The width of a text in points, estimated; a superscript (#u...#d) counts
// at its smaller size.
double text_width(const std::string& raw, double points, double font) {
  double chars = 0, scale = 1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 1 < raw.size()) {
      const char e = raw[++i];
      if (e == 'u') scale = 0.75;
      if (e == 'd') scale = 1;
      if (e == '#') chars += scale;
      continue;
    }
    if ((static_cast<unsigned char>(raw[i]) & 0xc0) == 0x80) continue;  // inside a UTF-8 character
    chars += scale;
  }
  return chars * kCharWidth * points * font;
}

// The words of a text in lines of at most `room` points (a word longer
// than a line has one of its own).
std::vector<std::string> wrap(const std::string& text, double room, double points, double font) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && text_width(plot_text(longer), points, font) > room) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// One entry of the figure's legend: a series' name with its line and mark.
struct Entry {
  std::string name;
  int colour = 0;
  double width = 0;
  int dash = 0;
  int mark = -1;
  double mark_size = 1;
};

std::vector<Entry> legend_entries(const Figure& figure) {
  std::vector<Entry> out;
  for (const Panel& panel : figure.panels) {
    for (const Series& s : panel.series) {
      if (s.name.empty()) continue;
      auto e =
          std::find_if(out.begin(), out.end(), [&](const Entry& x) { return x.name == s.name; });
      if (e == out.end()) {
        out.push_back({s.name, s.colour, 0, 0, -1, 1});
        e = out.end() - 1;
      }
      // A line from the series that has one, a mark from the one that has one.
      if (s.width > e->width && (e->width == 0 || s.colour != kPale)) {
        e->width = s.colour == kPale ? std::min(s.width, 4.0) : s.width;
        e->dash = s.dash;
      }
      if (s.mark >= 0 && e->mark < 0) {
        e->mark = s.mark;
        e->mark_size = s.mark_size;
      }
    }
  }
  return out;
}

constexpr double kSample = 22;  // the length of a legend entry's line, in points

double entry_width(const Entry& e, double font) {
  return kSample + 4 + text_width(plot_text(e.name), kLegendPt, font) + 12 * font;
}

// The entries in rows that fit `room` points.
std::vector<std::vector<Entry>> legend_rows(const std::vector<Entry>& entries, double room,
                                            double font) {
  std::vector<std::vector<Entry>> rows;
  double used = 0;
  for (const Entry& e : entries) {
    const double w = entry_width(e, font);
    if (rows.empty() || used + w > room) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(e);
    used += w;
  }
  return rows;
}

void put_mark(const Page& pg, int mark, double size, PLFLT x, PLFLT y) {
  if (mark < 0 || mark >= kMarkCount) return;
  pg.pls.schr(kMarkPoints[mark] * size / kFontPerHeight * pg.mm_per_pt, 1.0);
  pg.pls.string(1, &x, &y, kMarkGlyphs[mark]);
}

void draw_legend(const Page& pg, const std::vector<std::vector<Entry>>& rows, double top) {
  pg.whole();
  double y = top;
  for (const std::vector<Entry>& row : rows) {
    y -= 1.5 * kLegendPt * pg.font;
    double total = 0;
    for (const Entry& e : row)
      total += entry_width(e, pg.font);
    double x = (pg.w - total) / 2 + 6 * pg.font;
    for (const Entry& e : row) {
      pg.pls.col0(colour_of(e.colour));
      if (e.width > 0) {
        pg.width(e.width);
        pg.dash(e.dash);
        pg.pls.join(x, y + 0.75 * kLegendPt * pg.font, x + kSample, y + 0.75 * kLegendPt * pg.font);
        pg.dash(0);
      }
      put_mark(pg, e.mark, e.mark_size, x + kSample / 2, y + 0.75 * kLegendPt * pg.font);
      pg.pls.col0(kInk);
      pg.text(x + kSample + 4, y + 0.75 * kLegendPt * pg.font, kLegendPt, 0, e.name);
      x += entry_width(e, pg.font);
    }
  }
  pg.width(1);
}

// The y value as drawn: its decade on a log axis (nothing for y <= 0).
std::optional<double> drawn_y(const Panel& panel, double y) {
  if (!std::isfinite(y)) return std::nullopt;
  if (!panel.log_y) return y;
  if (y <= 0) return std::nullopt;
  return std::log10(y);
}

// An axis as laid out: its range in world units, the ticks and their
// labels (PLplot text) and, on a log axis, the decades between ticks.
struct Axis {
  Range range;
  std::vector<double> at;
  std::vector<std::string> labels;
  double step = 0;
  int minor = 0;  // subintervals between ticks (0: PLplot's choice)
  bool log = false;
};

// Whole decades around those in r, a label at every multiple of `step`
// decades (1, 2, 5, 10, ...) among them, at most `most` labels.
Axis log_axis(const Range& decades, int most) {
  Axis a;
  a.log = true;
  const double margin = std::max(0.3, (decades.hi - decades.lo) / 15);
  const double lo = std::floor(decades.lo - margin), hi = std::ceil(decades.hi + margin);
  int step = 1;
  for (int k = 0;; ++k) {
    const int m[] = {1, 2, 5};
    step = m[k % 3] * static_cast<int>(std::pow(10, k / 3));
    if (std::floor(hi / step) - std::ceil(lo / step) + 1 <= std::max(most, 2)) break;
  }
  a.range = {lo, hi};
  a.step = step;
  a.minor = step <= 10 ? step : 0;
  for (double d = std::ceil(lo / step) * step; d <= hi + 0.5; d += step) {
    a.at.push_back(d);
    a.labels.push_back("10#u" + std::to_string(static_cast<long>(d)) + "#d");
  }
  return a;
}

Axis linear_axis(const Range& r, int most) {
  Axis a;
  a.range = r;
  const Ticks t = linear_ticks(r, most);
  a.at = t.at;
  a.step = t.step;
  for (const std::string& l : t.labels)
    a.labels.push_back(plot_text(l));
  return a;
}

double widest(const std::vector<std::string>& labels, double points, double font) {
  double w = 0;
  for (const std::string& l : labels)
    w = std::max(w, text_width(l, points, font));
  return w;
}

// The x range of a panel's data: its series' x, or the heat map's grid.
Range x_range(const Panel& panel) {
  Range xs;
  for (const Series& s : panel.series)
    for (double v : s.x)
      xs.add(v);
  if (panel.heat) {
    for (double v : panel.heat->x)
      xs.add(v);
  }
  if (xs.empty()) return {0, 1};
  if (panel.pad_x || xs.lo == xs.hi) {
    const double m = xs.hi > xs.lo ? (xs.hi - xs.lo) / 30 : std::max(std::fabs(xs.hi) / 20, 0.5);
    xs = {xs.lo - m, xs.hi + m};
  }
  return xs;
}

Range y_data(const Panel& panel) {
  Range ys;
  if (panel.heat) {
    for (double v : panel.heat->y)
      ys.add(v);
    return ys;
  }
  for (const Series& s : panel.series) {
    for (const std::vector<double>* v : {&s.y, &s.lo, &s.hi}) {
      for (double y : *v) {
        if (const std::optional<double> d = drawn_y(panel, y)) ys.add(*d);
      }
    }
  }
  return ys;
}

// The x ticks that fit `room` points without their labels touching.
Axis x_axis(const Range& r, double room, double font) {
  for (int most = 10; most > 2; --most) {
    Axis a = linear_axis(r, most);
    const double w = widest(a.labels, kTickPt, font) + 8 * font;
    if (static_cast<double>(a.at.size()) * w <= room) return a;
  }
  return linear_axis(r, 2);
}

// Joins the runs of consecutive drawable points of s.
void joined(plstream& pls, const Panel& panel, const Series& s) {
  std::vector<PLFLT> x, y;
  const auto flush = [&] {
    if (x.size() > 1) pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
    x.clear();
    y.clear();
  };
  for (std::size_t k = 0; k < s.x.size() && k < s.y.size(); ++k) {
    const std::optional<double> v = drawn_y(panel, s.y[k]);
    if (!v || !std::isfinite(s.x[k])) {
      flush();
      continue;
    }
    x.push_back(s.x[k]);
    y.push_back(*v);
  }
  flush();
}

void draw_series(const Page& pg, const Panel& panel, const Series& s, const Axis& xa,
                 double box_width) {
  plstream& pls = pg.pls;
  pls.col0(colour_of(s.colour));
  if (s.width > 0) {
    pg.width(s.width);
    pg.dash(s.dash);
    joined(pls, panel, s);
    pg.dash(0);
  }
  // Error bars, with caps 3 points wide.
  if (!s.lo.empty()) {
    pg.width(0.8);
    const double cap = 1.5 * (xa.range.hi - xa.range.lo) / box_width;
    for (std::size_t k = 0; k < s.x.size() && k < s.lo.size() && k < s.hi.size(); ++k) {
      const std::optional<double> lo = drawn_y(panel, s.lo[k]), hi = drawn_y(panel, s.hi[k]);
      if (!lo || !hi || !std::isfinite(s.x[k])) continue;
      pls.join(s.x[k], *lo, s.x[k], *hi);
      pls.join(s.x[k] - cap, *lo, s.x[k] + cap, *lo);
      pls.join(s.x[k] - cap, *hi, s.x[k] + cap, *hi);
    }
  }
  if (s.mark >= 0) {
    const std::size_t every = static_cast<std::size_t>(std::max(1, s.mark_every));
    std::vector<PLFLT> x, y;
    for (std::size_t k = 0; k < s.x.size() && k < s.y.size(); k += every) {
      const std::optional<double> v = drawn_y(panel, s.y[k]);
      if (!v || !std::isfinite(s.x[k])) continue;
      x.push_back(s.x[k]);
      y.push_back(*v);
    }
    if (!x.empty()) {
      pls.schr(kMarkPoints[s.mark] * s.mark_size / kFontPerHeight * pg.mm_per_pt, 1.0);
      pls.string(static_cast<PLINT>(x.size()), x.data(), y.data(), kMarkGlyphs[s.mark]);
    }
  }
  pg.width(1);
}

// A point of the heat map's triangles: where, and its value.
struct Vertex {
  double x, y, z;
};

// The part of a convex polygon where z >= level (keep_above) or z <= level.
std::vector<Vertex> clip(const std::vector<Vertex>& poly, double level, bool keep_above) {
  std::vector<Vertex> out;
  const auto inside = [&](const Vertex& v) { return keep_above ? v.z >= level : v.z <= level; };
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vertex& a = poly[i];
    const Vertex& b = poly[(i + 1) % poly.size()];
    if (inside(a)) out.push_back(a);
    if (inside(a) != inside(b)) {
      const double t = (level - a.z) / (b.z - a.z);
      out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), level});
    }
  }
  return out;
}

// The heat map: each cell between four points cut into four triangles at
// its centre (the mean of the four), the value linear on each; on each
// triangle its lowest band of colour over the whole of it and each band
// above over the part at or above the band's lower value (one over the
// other, so that no seam between bands shows the paper), then the contour
// lines.
void draw_heat(const Page& pg, const HeatMap& map, const Range& zr,
               const std::vector<double>& levels, const Range& xr, const Range& yr) {
  plstream& pls = pg.pls;
  const std::size_t nx = map.x.size(), ny = map.y.size();
  const auto z = [&](std::size_t i, std::size_t j) { return map.z[i * ny + j]; };
  const double span = zr.hi > zr.lo ? zr.hi - zr.lo : 1;
  std::vector<std::vector<Vertex>> triangles;
  std::vector<std::pair<std::size_t, std::size_t>> unknown_cells;
  for (std::size_t i = 0; i + 1 < nx; ++i) {
    for (std::size_t j = 0; j + 1 < ny; ++j) {
      const Vertex c[4] = {{map.x[i], map.y[j], z(i, j)},
                           {map.x[i + 1], map.y[j], z(i + 1, j)},
                           {map.x[i + 1], map.y[j + 1], z(i + 1, j + 1)},
                           {map.x[i], map.y[j + 1], z(i, j + 1)}};
      if (!std::isfinite(c[0].z) || !std::isfinite(c[1].z) || !std::isfinite(c[2].z) ||
          !std::isfinite(c[3].z)) {
        unknown_cells.emplace_back(i, j);
        continue;
      }
      const Vertex mid = {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2,
                          (c[0].z + c[1].z + c[2].z + c[3].z) / 4};
      for (int k = 0; k < 4; ++k)
        triangles.push_back({c[k], c[(k + 1) % 4], mid});
    }
  }
  // Paper where nothing is known.
  pls.col0(kNoData);
  {
    PLFLT bx[] = {xr.lo, xr.hi, xr.hi, xr.lo}, by[] = {yr.lo, yr.lo, yr.hi, yr.hi};
    pls.fill(4, bx, by);
  }
  const auto band = [&](double v) {
    return std::clamp(static_cast<int>(std::floor((v - zr.lo) / span * kBands)), 0, kBands - 1);
  };
  for (const std::vector<Vertex>& t : triangles) {
    const int first = band(std::min({t[0].z, t[1].z, t[2].z}));
    const int last = band(std::max({t[0].z, t[1].z, t[2].z}));
    for (int b = first; b <= last; ++b) {
      const std::vector<Vertex> part = b == first ? t : clip(t, zr.lo + span * b / kBands, true);
      if (part.size() < 3) continue;
      std::vector<PLFLT> px, py;
      for (const Vertex& v : part) {
        px.push_back(v.x);
        py.push_back(v.y);
      }
      pls.col1((b + 0.5) / kBands);
      pls.fill(static_cast<PLINT>(px.size()), px.data(), py.data());
    }
  }
  // Contour lines: on each triangle the segment where the value crosses a level.
  pls.col0(kInk);
  pg.width(0.6);
  for (double level : levels) {
    for (const std::vector<Vertex>& t : triangles) {
      std::vector<std::pair<double, double>> ends;
      for (int k = 0; k < 3; ++k) {
        const Vertex& a = t[k];
        const Vertex& b = t[(k + 1) % 3];
        if ((a.z < level) != (b.z < level)) {
          const double s = (level - a.z) / (b.z - a.z);
          ends.emplace_back(a.x + s * (b.x - a.x), a.y + s * (b.y - a.y));
        }
      }
      if (ends.size() == 2) pls.join(ends[0].first, ends[0].second, ends[1].first, ends[1].second);
    }
  }
  // The sets: a dot at each (a ring where the radius shows, a cross where
  // the set failed) while they are few enough to tell apart.
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const double v = z(i, j);
      if (!std::isfinite(v)) {
        pls.col0(kInk);
        put_mark(pg, kCross, 1.0, map.x[i], map.y[j]);
      } else if (i * ny + j < map.ring.size() && map.ring[i * ny + j]) {
        pls.col0(kInk);
        put_mark(pg, kCircle, 1.0, map.x[i], map.y[j]);
      } else if (nx * ny <= kMostDots) {
        pls.col0(kInk);
        put_mark(pg, kDisc, 0.35, map.x[i], map.y[j]);
      }
    }
  }
  pg.width(1);
}

// A colour bar at (x0..x1, y0..y1) in points: the bands, a line at each
// contour level, the labels at the right and the quantity's name beyond.
void colour_bar(const Page& pg, double x0, double x1, double y0, double y1, const Range& zr,
                const Axis& za, const std::string& label) {
  plstream& pls = pg.pls;
  const double span = zr.hi > zr.lo ? zr.hi - zr.lo : 1;
  pg.box(x0, y0, x1, y1, {0, 1}, {zr.lo, zr.lo + span});
  for (int b = 0; b < kBands; ++b) {
    const double a = zr.lo + span * b / kBands, c = zr.lo + span * (b + 1) / kBands;
    PLFLT bx[] = {0, 1, 1, 0}, by[] = {a, a, c, c};
    pls.col1((b + 0.5) / kBands);
    pls.fill(4, bx, by);
  }
  pls.col0(kInk);
  pg.width(0.6);
  for (double level : za.at)
    pls.join(0, level, 1, level);
  pg.width(0.7);
  pls.box("bc", 0, 0, "bc", 0, 0);
  pg.whole();
  double widest_label = 0;
  for (std::size_t k = 0; k < za.at.size(); ++k) {
    const double y = y0 + (za.at[k] - zr.lo) / span * (y1 - y0);
    pg.raw(x1 + 3 * pg.font, y, kTickPt, 0, za.labels[k]);
    widest_label = std::max(widest_label, text_width(za.labels[k], kTickPt, pg.font));
  }
  pg.text(x1 + 3 * pg.font + widest_label + 0.9 * kLabelPt * pg.font, (y0 + y1) / 2, kLabelPt, 0.5,
          label, true);
}

// The layout of one panel: its box in points and its axes.
struct Placed {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the data's box
  Axis x, y;
  Range z;  // a heat map's values
  Axis za;
};

// The page's parts from the top down: the headline's lines, the legend's
// rows, the panels (each with the room above and below its box, and the
// box's height) and the caption's lines at the bottom.
struct Frame {
  std::vector<std::string> head, caption;
  std::vector<std::vector<Entry>> rows;
  std::vector<double> above, below;
  double top = 0, bottom = 0, each = 0;
};

Frame frame_of(const Page& pg, const Figure& figure) {
  Frame fr;
  const double f = pg.font;
  const double room = pg.w - 2 * kMargin;
  // Numbers of many digits shortened (a parameter's exact expansion may
  // run to thousands).
  fr.head = wrap(short_title(figure.headline, kTextDigits, kTextChars), room, kHeadPt, f);
  const std::vector<Entry> entries = legend_entries(figure);
  // A legend where there is more than one thing to tell apart.
  if (entries.size() > 1) fr.rows = legend_rows(entries, room, f);
  fr.caption = wrap(short_title(figure.caption, kTextDigits, kTextChars), room, kCaptionPt, f);
  fr.top = pg.h - kMargin - static_cast<double>(fr.head.size()) * pg.line(kHeadPt);
  if (!fr.rows.empty()) fr.top -= static_cast<double>(fr.rows.size()) * 1.5 * kLegendPt * f + 2 * f;
  fr.bottom = kMargin + static_cast<double>(fr.caption.size()) * pg.line(kCaptionPt) + 3 * f;
  // Each panel: a note or room for its top tick label above, the tick
  // labels and the x label below; the rest of the height shared.
  const std::size_t n = figure.panels.size();
  fr.above.resize(n);
  fr.below.resize(n);
  double fixed = 0;
  for (std::size_t p = 0; p < n; ++p) {
    fr.above[p] = figure.panels[p].note.empty() ? 0.8 * kTickPt * f : 1.6 * kNotePt * f;
    fr.below[p] = (1.6 * kTickPt + 1.5 * kLabelPt) * f + (p + 1 < n ? 6 * f : 0);
    fixed += fr.above[p] + fr.below[p];
  }
  fr.each = (fr.top - fr.bottom - fixed) / static_cast<double>(n);
  return fr;
}

std::string draw(const Page& page, const Figure& figure) {
  // The text at --font-scale, or smaller where the page would leave a panel
  // less than kLeastPanel points high (down to kLeastShrink of it).
  Page pg = page;
  Frame fr = frame_of(pg, figure);
  for (double shrink = 0.95; fr.each < kLeastPanel && shrink >= kLeastShrink - 1e-9;
       shrink -= 0.05) {
    pg.font = page.font * shrink;
    fr = frame_of(pg, figure);
  }
  const double f = pg.font;
  const std::size_t n = figure.panels.size();
  const double top = fr.top, each = std::max(12.0, fr.each);
  const std::vector<double>& above = fr.above;
  const std::vector<double>& below = fr.below;
  pg.whole();
  pg.pls.col0(kInk);
  double y = pg.h - kMargin;
  for (const std::string& line : fr.head) {
    pg.text(pg.w / 2, y - 0.5 * pg.line(kHeadPt), kHeadPt, 0.5, line);
    y -= pg.line(kHeadPt);
  }
  if (!fr.rows.empty()) draw_legend(pg, fr.rows, y);
  // The caption's lines from the top down, so that the file holds them in
  // their order.
  const double caption_top = fr.bottom - 3 * f;
  for (std::size_t k = 0; k < fr.caption.size(); ++k) {
    pg.pls.col0(kInk);
    pg.text(pg.w / 2, caption_top - (static_cast<double>(k) + 0.5) * pg.line(kCaptionPt),
            kCaptionPt, 0.5, fr.caption[k]);
  }

  // Ranges and y axes first (they depend on the heights), then the common
  // left edge and the x axes.
  Range shared_x;
  for (const Panel& panel : figure.panels) {
    const Range r = x_range(panel);
    shared_x.add(r.lo);
    shared_x.add(r.hi);
  }
  std::vector<Placed> placed(n);
  double left = 0, right_room = 0;
  double y_top = top;
  for (std::size_t p = 0; p < n; ++p) {
    const Panel& panel = figure.panels[p];
    Placed& pl = placed[p];
    pl.y1 = y_top - above[p];
    pl.y0 = pl.y1 - each;
    y_top = pl.y0 - below[p];
    const Range yd = y_data(panel);
    // Labels at least 3.2 of their heights apart (2.3 for powers of 10,
    // which say more each).
    const int most_y = std::max(2, static_cast<int>(each / (3.2 * kTickPt * f)) + 1);
    if (panel.log_y) {
      pl.y = log_axis(yd.empty() ? Range{0, 0} : yd,
                      std::max(2, static_cast<int>(each / (2.3 * kTickPt * f)) + 1));
    } else {
      pl.y = linear_axis(panel.heat ? (yd.empty() ? Range{0, 1} : yd) : yd.padded(), most_y);
      if (panel.heat && yd.lo == yd.hi) pl.y = linear_axis(yd.padded(), most_y);
    }
    left = std::max(left, widest(pl.y.labels, kTickPt, f));
    if (panel.heat) {
      const HeatMap& map = *panel.heat;
      for (double v : map.z)
        pl.z.add(v);
      if (pl.z.empty()) pl.z = {0, 1};
      if (pl.z.lo == pl.z.hi) pl.z = pl.z.padded();
      pl.za = linear_axis(pl.z, std::max(2, static_cast<int>(each / (2.6 * kTickPt * f)) + 1));
      if (map.log_z) {
        for (std::size_t k = 0; k < pl.za.at.size(); ++k) {
          char buf[32];
          const double v = pl.za.at[k];
          if (pl.za.step >= 1) {
            pl.za.labels[k] = "10#u" + std::to_string(std::lround(v)) + "#d";
          } else {
            std::snprintf(buf, sizeof buf, "%.2g", std::pow(10.0, v));
            pl.za.labels[k] = buf;
          }
        }
      }
      right_room = std::max(right_room, 12 * f + 9 * f + 3 * f + widest(pl.za.labels, kTickPt, f) +
                                            1.6 * kLabelPt * f);
    }
  }
  const double x0 = kMargin + 1.5 * kLabelPt * f + left + 4 * f;
  double x1 = pg.w - kMargin - std::max(right_room, 10 * f);
  if (x1 - x0 < 20) x1 = x0 + 20;
  for (std::size_t p = 0; p < n; ++p) {
    const Panel& panel = figure.panels[p];
    Placed& pl = placed[p];
    pl.x0 = x0;
    pl.x1 = x1;
    pl.x = x_axis(figure.share_x ? shared_x : x_range(panel), x1 - x0, f);
    if (panel.heat) pl.x.range = x_range(panel);
    if (figure.share_x && !panel.heat) pl.x.range = shared_x;
  }

  for (std::size_t p = 0; p < n; ++p) {
    const Panel& panel = figure.panels[p];
    const Placed& pl = placed[p];
    plstream& pls = pg.pls;
    pls.smaj(3.5 * pg.mm_per_pt, 1.0);
    pls.smin(2.0 * pg.mm_per_pt, 1.0);
    pg.box(pl.x0, pl.y0, pl.x1, pl.y1, pl.x.range, pl.y.range);
    if (panel.heat) {
      draw_heat(pg, *panel.heat, pl.z, pl.za.at, pl.x.range, pl.y.range);
    } else {
      pls.col0(kGrid);
      pg.width(0.5);
      pls.box("g", pl.x.step, 0, "g", pl.y.step, 0);
      for (const Series& s : panel.series)
        draw_series(pg, panel, s, pl.x, pl.x1 - pl.x0);
    }
    pls.col0(kInk);
    pg.width(0.7);
    const std::string yopt =
        pl.y.log && pl.y.step == 1 && pl.y.range.hi - pl.y.range.lo <= 6 ? "bcstl" : "bcst";
    pls.box("bcst", pl.x.step, 0, yopt.c_str(), pl.y.step, pl.y.log ? pl.y.minor : 0);
    pg.width(1);

    // The labels, in points on the page.
    pg.whole();
    const auto px = [&](double v) {
      return pl.x0 + (v - pl.x.range.lo) / (pl.x.range.hi - pl.x.range.lo) * (pl.x1 - pl.x0);
    };
    const auto py = [&](double v) {
      return pl.y0 + (v - pl.y.range.lo) / (pl.y.range.hi - pl.y.range.lo) * (pl.y1 - pl.y0);
    };
    const double tick_y = pl.y0 - 0.9 * kTickPt * f;
    for (std::size_t k = 0; k < pl.x.at.size(); ++k)
      pg.raw(px(pl.x.at[k]), tick_y, kTickPt, 0.5, pl.x.labels[k]);
    for (std::size_t k = 0; k < pl.y.at.size(); ++k)
      pg.raw(pl.x0 - 3 * f, py(pl.y.at[k]), kTickPt, 1.0, pl.y.labels[k]);
    pg.text((pl.x0 + pl.x1) / 2, pl.y0 - (1.6 * kTickPt + 0.75 * kLabelPt) * f, kLabelPt, 0.5,
            panel.x_label);
    // The y label smaller where it is longer than its panel is high.
    const double y_label_pt =
        std::clamp(kLabelPt * (pl.y1 - pl.y0) /
                       std::max(1.0, text_width(plot_text(panel.y_label), kLabelPt, f)),
                   5.0 / f, kLabelPt);
    pg.text(kMargin + 0.75 * kLabelPt * f, (pl.y0 + pl.y1) / 2, y_label_pt, 0.5, panel.y_label,
            true);
    if (!panel.note.empty()) pg.text(pl.x0, pl.y1 + 0.8 * kNotePt * f, kNotePt, 0, panel.note);
    if (panel.heat) {
      colour_bar(pg, pl.x1 + 12 * f, pl.x1 + 21 * f, pl.y0, pl.y1, pl.z, pl.za,
                 panel.heat->z_label);
    }
  }
  return {};
}

}  // namespace

bool plot_available() {
  return true;
}

bool plot_format_available(PlotFormat format) {
  constexpr int kMost = 128;
  std::vector<const char*> menus(kMost), names(kMost);
  const char** m = menus.data();
  const char** d = names.data();
  int n = kMost;
  plstream pls;  // not begun: no file, no page
  pls.gFileDevs(&m, &d, &n);
  const std::string want = plot_device(format);
  for (int k = 0; k < n && k < kMost; ++k)
    if (d[k] != nullptr && want == d[k]) return true;
  return false;
}

std::string draw_figure(const std::string& path, PlotFormat format, const Figure& figure,
                        const FigureRequest& request) {
  if (figure.panels.empty()) return "nothing to draw";
  const auto [units_w, units_h] = page_units(request, format);
  {
    plstream pls;
    pls.sdev(plot_device(format));
    pls.sfnam(path.c_str());
    pls.spage(0, 0, units_w, units_h, 0, 0);
    pls.scmap0(kRed, kGreen, kBlue, static_cast<PLINT>(std::size(kRed)));
    // Colour map 1 of the heat map: dark blue through teal and green to yellow.
    PLFLT pos[] = {0.0, 0.35, 0.7, 1.0};
    PLFLT r[] = {0.27, 0.13, 0.48, 0.99};
    PLFLT g[] = {0.00, 0.56, 0.82, 0.91};
    PLFLT b[] = {0.33, 0.55, 0.32, 0.14};
    pls.scmap1n(256);
    pls.scmap1l(true, 4, pos, r, g, b, nullptr);
    pls.init();
    pls.adv(0);
    PLFLT xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    pls.gspa(xmin, xmax, ymin, ymax);
    Page pg{pls};
    pg.w = request.width * 72;
    pg.h = request.height * 72;
    pg.mm_per_pt = (xmax - xmin) / pg.w;
    pg.units_per_pt = units_w / pg.w;
    pg.font = request.font_scale;
    if (std::string error = draw(pg, figure); !error.empty()) return error;
  }  // the stream closes the file
  if (!plot_complete(path, format)) return "the figure's file was not written in full";
  if (format == PlotFormat::svg) {
    std::string svg;
    {
      std::ifstream in(path, std::ios::binary);
      svg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) return "the figure's file could not be read back";
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << plain_svg_text(svg);
    out.close();
    if (!out) return "the figure's file could not be rewritten";
    if (!plot_complete(path, format)) return "the figure's file was not written in full";
  }
  return {};
}

#else

bool plot_available() {
  return false;
}

bool plot_format_available(PlotFormat) {
  return false;
}

std::string draw_figure(const std::string&, PlotFormat, const Figure&, const FigureRequest&) {
  return kNoPlotting;
}

#endif

}  // namespace ccm_exact
