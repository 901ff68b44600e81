/*
 * Turns sweep rows into CSV lines and a JSON document. sweep_cells does the shared work: it
 * renders one row as text cells plus doubles, and both sweep_csv_row and sweep_json build on it,
 * so the two formats agree on a set's values. The CSV header is built apart from the rows, so its
 * column choices must match theirs: the header goes by request.intervals, a row by its own box
 * flag. The box header always names a degree column, which a row fills only on the equation route.
 */
#include "exact/output/sweep_text.h"

#include <cstdio>
#include <cstdlib>

#include "exact/api/exact.h"
#include "exact/output/decimal_text.h"
#include "exact/output/run_json.h"

namespace ccm_exact {
namespace {

// A field of a CSV line, quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& s) {
  // Inner quotes are doubled, so a "b", c becomes "a ""b"", c"; text without special characters
  // passes unchanged.
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Fixed notation with three decimals, 0.5124 giving 0.512, which the JSON can also hold as an
// unquoted number.
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

}  // namespace

slong sweep_digits(const SweepRequest& request) {
  return request.equation ? request.equation_request.digits : request.truncated.digits;
}

// Fills the cells in stages: model, status and box ends for any row, then the numbers for solved
// rows alone.
SweepCells sweep_cells(const SweepRequest& request, const SweepRow& row) {
  SweepCells out;
  for (const Rational& p : row.params)
    out.params.push_back(exact_decimal(p));
  for (const ParameterField& f : kParameterFields) {
    // Starts from the model's fixed value; an axis of the same name replaces it with this row's
    // value.
    std::string text = exact_decimal(request.model.params.*f.field);
    for (std::size_t a = 0; a < request.axes.size(); ++a) {
      if (request.axes[a].name != f.name) continue;
      // A row that ended before its values were set gets an empty cell here, since the model's own
      // value would name the wrong set.
      text = a < out.params.size() ? out.params[a] : "";
    }
    out.parameters.push_back(text);
  }
  out.pi = request.model.pi == Pi::single ? "single" : "exact";
  out.model = model_name(request.model);
  out.status = row_status(row);
  out.reason = row.reason;
  // Done before the failure check, so a failed box still has its ends and the figure can place a
  // cross at their middle. Needs at least one entry in row.params.
  if (row.box) {
    out.box = true;
    out.box_hi = exact_decimal(row.box_hi);
    out.x_lo = fmpq_get_d(row.params[0]);
    out.x_hi = fmpq_get_d(row.box_hi);
  }
  // A failed row leaves value, radius, lo and hi empty and the doubles at 0; sweep_figure
  // recognises a failed box by its empty lo.
  if (row.error || row.status != Status::ok) return out;
  const arb_srcptr x = row.value;
  if (row.box) {
    outward_doubles(&out.q_lo, &out.q_hi, x);
    char buf[32];
    // 17 significant digits are enough for the text to read back as the same double.
    std::snprintf(buf, sizeof buf, "%.17g", out.q_lo);
    out.lo = buf;
    std::snprintf(buf, sizeof buf, "%.17g", out.q_hi);
    out.hi = buf;
  }
  if (request.quantity.kind->bound) {
    out.value = upper_bound_text(x);
    // Parsed back from the printed text, so the figure draws the rounded bound that the files
    // show. The radius stays empty and rad stays 0.
    out.mid = std::strtod(out.value.c_str(), nullptr);
    return out;
  }
  const Enclosure e = format_enclosure(x, certified_digits(x));
  out.value = e.value;
  out.radius = e.radius;
  // The doubles come from the ball itself, not from the printed digits.
  out.mid = arf_get_d(arb_midref(x), ARF_RND_NEAR);
  out.rad = mag_get_d(arb_radref(x));
  return out;
}

std::string sweep_csv_header(const SweepRequest& request) {
  std::string out;
  for (const ParameterField& f : kParameterFields)
    out += std::string(f.name) + ",";
  out += "pi,model,";
  // a box per row (--intervals): its ends (the swept parameter's column holds
  // box_lo), and after the radius the quantity's proven ends
  if (request.intervals) {
    return out + "box_lo,box_hi,quantity,value,radius,lo,hi,prec,degree,seconds,status,reason\n";
  }
  return out + (request.equation
                    ? "quantity,value,radius,prec,degree,seconds,status,reason\n"
                    : "quantity,value,radius,prec,order,terms,seconds,status,reason\n");
}

std::string sweep_csv_row(const SweepRequest& request, const SweepRow& row) {
  const SweepCells cells = sweep_cells(request, row);
  std::string out;
  for (const std::string& p : cells.parameters)
    out += p + ",";
  out += cells.pi + "," + cells.model + ",";
  if (cells.box) out += cells.params[0] + "," + cells.box_hi + ",";
  out += request.quantity.name + "," + cells.value + "," + cells.radius + ",";
  if (cells.box) out += cells.lo + "," + cells.hi + ",";
  // An unset precision leaves the cell empty, but its comma must stay to keep later columns in
  // place.
  out += (row.prec > 0 ? std::to_string(row.prec) : "") + ",";
  if (request.equation) {
    out += row.degree > 0 ? std::to_string(row.degree) : "";
  } else {
    // Two cells, order and terms, taken from the request and so the same on failed rows.
    out +=
        std::to_string(request.truncated.order) + "," + std::to_string(terms_of(request.truncated));
  }
  out += ',';
  out += seconds_text(row.seconds);
  // The reason is free text and may hold commas or quotes, hence csv_field.
  out += ',' + cells.status + ',' + csv_field(cells.reason) + '\n';
  return out;
}

std::string sweep_json(const SweepRequest& request, const std::vector<SweepRow>& rows,
                       const CommandLine& argv) {
  std::string out = "{\n" + json_program_fields("sweep", argv);
  out +=
      std::string("  \"route\": ") + (request.equation ? "\"equation\"" : "\"truncated\"") + ",\n";
  out += std::string("  \"model\": ") + json_quote(model_name(request.model)) + ",\n";
  out += "  \"sweep\": [";
  for (std::size_t a = 0; a < request.axes.size(); ++a) {
    const SweepAxis& axis = request.axes[a];
    // Ends are written as quoted exact decimals, because a reader that parses JSON numbers as
    // doubles could lose digits.
    out += std::string(a > 0 ? ", " : "") + "{\"name\": " + json_quote(axis.name) +
           ", \"from\": " + json_quote(exact_decimal(axis.from)) +
           ", \"to\": " + json_quote(exact_decimal(axis.to)) +
           ", \"count\": " + std::to_string(axis.count) + "}";
  }
  out += "],\n  \"quantity\": " + json_quote(request.quantity.name) +
         ",\n  \"digits\": " + std::to_string(sweep_digits(request)) +
         (request.equation ? ",\n  \"equation\": true,\n  \"max_degree\": " +
                                 std::to_string(request.equation_request.max_degree)
                           : ",\n  \"order\": " + std::to_string(request.truncated.order) +
                                 ",\n  \"terms\": " + std::to_string(terms_of(request.truncated))) +
         ",\n  \"pi\": " + json_quote(request.model.pi == Pi::single ? "single" : "exact");
  slong failed = 0;
  // The same test as in sweep_cells, so the count equals the number of rows without numbers.
  for (const SweepRow& row : rows)
    failed += row.error || row.status != Status::ok;
  out += ",\n  \"failed\": " + std::to_string(failed) + ",\n  \"rows\": [";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const SweepRow& row = rows[r];
    const SweepCells cells = sweep_cells(request, row);
    out += r > 0 ? ",\n    {" : "\n    {";
    // cells.parameters was filled by a loop over kParameterFields, so index k pairs each value
    // with its name.
    for (std::size_t k = 0; k < cells.parameters.size(); ++k)
      out += json_quote(kParameterFields[k].name) + ": " + json_quote(cells.parameters[k]) + ", ";
    out += "\"pi\": " + json_quote(cells.pi) + ", \"model\": " + json_quote(cells.model) + ", ";
    if (cells.box) {
      out += "\"box_lo\": " + json_quote(cells.params[0]) +
             ", \"box_hi\": " + json_quote(cells.box_hi) + ", ";
      // A failed box omits the lo and hi keys, while value and radius are still written as empty
      // strings.
      if (!cells.lo.empty())
        out += "\"lo\": " + json_quote(cells.lo) + ", \"hi\": " + json_quote(cells.hi) + ", ";
    }
    out += "\"value\": " + json_quote(cells.value) + ", \"radius\": " + json_quote(cells.radius) +
           ", \"prec\": " + std::to_string(row.prec) +
           (request.equation ? ", \"degree\": " + std::to_string(row.degree) : std::string()) +
           ", \"seconds\": " + seconds_text(row.seconds) +
           ", \"status\": " + json_quote(cells.status) +
           ", \"reason\": " + json_quote(cells.reason) + "}";
  }
  // With no rows the array closes on its own line as [].
  out += rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace ccm_exact
