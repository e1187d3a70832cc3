#include "api/query_output.h"

#include <limits>

namespace kormal::api {
namespace {

// Decodes the code point at `text[i]`, setting `length` to its byte count; 0 for a byte that
// starts none (the text is decoded already, so this is only a guard).
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > text.size()) {
    length = 1;
    return 0;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  length = n;
  return c;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the character that ends at `end` (exclusive).
std::size_t last_char_length(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return end - start;
}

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

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_space(code_point_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t length = last_char_length(text, end);
    std::size_t decoded = 0;
    if (!is_unicode_space(code_point_at(text, end - length, decoded)) || decoded != length) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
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
    if (entry.empty() || entry.find("SELECTED") != std::string_view::npos) continue;
    entries.emplace_back(entry);
  }
  return entries;
}

CountAnswer read_count(std::string_view output) {
  CountAnswer answer;
  if (output.empty()) return answer;
  const auto pieces = split_pieces(output);
  if (pieces.size() == 5) {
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
