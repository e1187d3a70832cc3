/*
 * Reads the standard output of one query by cutting it into pieces at line feeds and looking at
 * them by position. The rows start at piece 3, after three leading pieces. `read_count` tells an
 * empty output, a five-piece error report, a number and anything else apart.
 */
#include "api/query_output.h"

#include <limits>

#include "common/unicode.h"

namespace kormal::api {
namespace {

// Takes an optional sign and then digits only. The magnitude is capped at 2147483648 while
// reading, so a long digit string cannot overflow, and "-2147483648" still fits. `value` is left
// untouched on any failure.
bool read_int32(std::string_view text, std::int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

}  // namespace

// "" gives one empty piece, and "a\nb\n" gives "a", "b" and "".
std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string single_value(std::string_view output) {
  const auto pieces = split_pieces(output);
  if (pieces.size() < 4) return {};
  return std::string(trim_unicode_space(pieces[3]));
}

std::vector<std::string> list_entries(std::string_view output) {
  std::vector<std::string> entries;
  const auto pieces = split_pieces(output);
  for (std::size_t i = 3; i < pieces.size(); ++i) {
    const auto entry = trim_unicode_space(pieces[i]);
    // Blank rows and the closing "SELECTED" line are dropped; a data row that contains "SELECTED"
    // is dropped as well.
    if (entry.empty() || entry.find("SELECTED") != std::string_view::npos) continue;
    entries.emplace_back(entry);
  }
  return entries;
}

bool is_error_report(std::string_view output) {
  return split_pieces(output).size() == 5;
}

CountAnswer read_count(std::string_view output) {
  CountAnswer answer;
  // Needed because `split_pieces` turns "" into one empty piece, which would otherwise read as
  // unreadable.
  if (output.empty()) return answer;
  const auto pieces = split_pieces(output);
  if (is_error_report(output)) {
    answer.kind = CountAnswer::error_report;
    answer.message = pieces[3];
    return answer;
  }
  answer.kind = CountAnswer::unreadable;
  if (pieces.size() >= 4 && read_int32(trim_unicode_space(pieces[3]), answer.count))
    answer.kind = CountAnswer::number;
  return answer;
}

}  // namespace kormal::api
