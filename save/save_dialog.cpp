/*
 * Asks whether to save the coefficients until the answer is y or n, and on y reads a file name and
 * has the file written. The two reading routines hand their results to the dialog through the
 * variables below, and report end of input as a fatal error.
 */
#include "save/save_dialog.h"

#include <string>

#include "common/fatal_error.h"
#include "report/records.h"
#include "save/answer_reader.h"
#include "save/coefficient_file.h"

namespace ccm {
namespace {

// The last answer read; code 0 until the first value arrives.
char answer = '\0';
// The file name as read: 12 characters, blank-padded.
std::string file_name;

void READ_ANSWER(InputReader& console) {
  ActiveRoutine active("READ_ANSWER");
  // A read without a value leaves the answer alone: after a rejected Y, a lone comma still means
  // Y, and the question comes again.
  if (read_answer(console, answer) == ReadResult::kEndOfInput)
    fatal_io_error(IoError::kEndOfFile, kConsoleUnit, kConsoleFile);
}

void READ_FILE_NAME(InputReader& console) {
  ActiveRoutine active("READ_FILE_NAME");
  if (!read_name(console, file_name))
    fatal_io_error(IoError::kEndOfFile, kConsoleUnit, kConsoleFile);
}

}  // namespace

void SAVE_DIALOG() {
  ActiveRoutine active("SAVE_DIALOG");
  ConsoleSource source;
  InputReader console(source);
  for (;;) {
    write_free({"Do you want to save the above coefficients?", " --- yes (y) or no (n)"});
    READ_ANSWER(console);
    if (answer == 'y' || answer == 'n') break;
    write_free({"It is neither y nor n. Try again!"});
  }
  if (answer == 'n') return;

  write_free({"Please enter the name of the data file:"});
  // The rest of the answer's line is already discarded, so after "y coef.txt" the name comes from
  // the next line.
  READ_FILE_NAME(console);
  WRITE_COEFFICIENT_FILE(file_name);
  write_record(Record()
                   .text("The coefficients have been saved in the file ")
                   .text("\"")
                   .field(file_name, kNameLength)
                   .text("\"."));
}

}  // namespace ccm
