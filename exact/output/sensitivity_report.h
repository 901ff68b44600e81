// The texts of du*/dp (--derivative) and of u* over a box of one parameter
// (--gam LO:HI): the report's parts, the CSV and the JSON's fields.
#pragma once

#include <string>

#include "exact/api/exact.h"

namespace ccm_exact {

// The derivative's part of the --equation report: what was proven, then
// du*/dp at the table's points (value, radius) and at 0.
//   "The derivative du*/dgam, proven to 10 digits: ..."
std::string derivative_report_text(const Sensitivity& w, int points);

// The derivative's fields of --equation's JSON document, each line ending
// in "," (the parameter, digits, degree, precision, bounds, the values at
// the table's points).
std::string derivative_json_fields(const Sensitivity& w, int points);

// du*/dp at the table's point x: its CSV cells "value,radius".
std::string derivative_csv_cells(const Sensitivity& w, const arb_t x);

// The report of u* over a box: the model with the interval, the pieces and
// their bounds, u*(0) and a table of lo <= u*(x; p) <= hi for every p in
// the box.
std::string box_report_text(const Model& model, const UStarBox& box, int points);

// The box's CSV: x,lo,hi (outward decimals of 17 digits) at the points,
// then the model's columns (kModelCsvHeader), the box's parameter as LO:HI.
std::string box_csv_text(const Model& model, const UStarBox& box, int points);

// The box's fields of a JSON document, each line ending in ",": the
// parameter, lo, hi, the pieces and the values lo, hi at the points.
std::string box_json_fields(const UStarBox& box, int points);

}  // namespace ccm_exact
