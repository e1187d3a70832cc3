#include "api/ibmi_names.h"

#include <algorithm>

#include "common/unicode.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

constexpr std::size_t kMaxNameLength = 10;

// A letter is any Unicode letter: a host whose CCSID gives the variant characters national forms
// prints names such as ØRSTED in UTF-8. No letter means anything to the host's shell, CL or SQL.
bool is_first_char(char32_t c) {
  return is_unicode_letter(c) || c == '$' || c == '#' || c == '@';
}

bool is_later_char(char32_t c) {
  return is_first_char(c) || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

}  // namespace

std::expected<void, std::string> validate_ibmi_name(std::string_view value,
                                                    std::string_view field) {
  const auto characters = code_points(value);
  const bool valid = characters && !characters->empty() && characters->size() <= kMaxNameLength &&
                     is_first_char(characters->front()) &&
                     std::all_of(characters->begin() + 1, characters->end(), is_later_char);
  if (valid) return {};
  std::string error = "Invalid ";
  error += field;
  error += ": \"";
  error += decode_utf8(value);
  error +=
      "\" is not an IBM i name (1 to 10 characters: a letter, $, # or @ first, then also 0-9, _ or "
      ".)";
  return std::unexpected(std::move(error));
}

std::string escape_in_double_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace kormal::api
