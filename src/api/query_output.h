#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Readers of what QSYS/QZDFMDB2 prints on standard output. Each takes the whole output of one
// query, already decoded, so that a row split by a read border is still one row.

namespace kormal::api {

// The output cut at every line feed: n line feeds give n + 1 pieces, a final line feed an empty
// last piece.
std::vector<std::string_view> split_pieces(std::string_view text);

// One value of a query: the first row (piece 3), trimmed; the empty text when the output has no
// such piece.
std::string single_value(std::string_view output);

// The rows of a list query: every piece after the three that precede the rows, trimmed, except
// empty ones and those that hold "SELECTED" (the closing line).
std::vector<std::string> list_entries(std::string_view output);

// Whether the output is the CLI error report of a statement that failed: exactly five pieces,
// the message on the fourth.
bool is_error_report(std::string_view output);

// What a count query printed.
struct CountAnswer {
  enum Kind {
    no_output,   // nothing at all
    unreadable,  // no piece 3, or piece 3 is no 32-bit decimal number
    number,
    error_report,  // exactly five pieces: the statement failed
  } kind = no_output;
  std::int32_t count = 0;
  // For an error report: piece 3 as it stands (the message), untrimmed.
  std::string message;
};
CountAnswer read_count(std::string_view output);

}  // namespace kormal::api
