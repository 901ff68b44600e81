/*
 * Renders the values of U as fixed-length text records and hands them all, with the trimmed name,
 * to create_new_file in one call. An error that comes back goes to fatal_io_error with the path
 * made printable.
 */
#include "save/coefficient_file.h"

#include <optional>
#include <vector>

#include "common/fatal_error.h"
#include "linsys/system.h"
#include "report/records.h"
#include "save/new_file.h"

namespace ccm {
namespace {

std::string_view trim_blanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  // An empty or all-blank name stops here, since substr would throw on npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string coefficient_record(int k, double value) {
  std::string record =
      Record().skip(1).text("u(").integer(k, 4).text(")=").exponent(value, 16, 10).str();
  // The items fill 1 + 2 + 4 + 2 + 16 = 25 columns even when a number overflows, because asterisks
  // keep the field width.
  record.resize(kRecordLength, ' ');
  return record;
}

std::string shown_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escaped = [](unsigned char byte) {
    return std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
  };
  std::string shown;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20.
    const auto byte = static_cast<unsigned char>(path[i]);
    // Stays 0 at the last byte, so a final C2 is copied unchanged.
    unsigned char next = 0;
    if (i + 1 < path.size()) next = static_cast<unsigned char>(path[i + 1]);
    if (byte == 0) {
      shown += "\\0";
    } else if (byte < 0x20 || byte == 0x7f) {
      shown += escaped(byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      shown += escaped(byte) + escaped(next);
      ++i;
    } else {
      shown += path[i];
    }
  }
  return shown;
}

void WRITE_COEFFICIENT_FILE(std::string_view name) {
  ActiveRoutine active("WRITE_COEFFICIENT_FILE");
  const std::string trimmed(trim_blanks(name));
  std::vector<std::string> records;
  for (int k = 0; k < kRecordCount; ++k)
    records.push_back(coefficient_record(k, U(k + 1)));
  // A blank name, or one holding a NUL, is no name: IoError::kBadFileName.
  if (const std::optional<IoError> error = create_new_file(trimmed, records))
    fatal_io_error(*error, kFileUnit, shown_path(full_path(trimmed)));
}

}  // namespace ccm
