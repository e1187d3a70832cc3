#include "api/ibmi_names.h"

namespace kormal::api {
namespace {

bool is_first_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '#' || c == '@';
}

bool is_later_char(char c) {
  return is_first_char(c) || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

}  // namespace

std::expected<void, std::string> validate_ibmi_name(std::string_view value,
                                                    std::string_view field) {
  bool valid = !value.empty() && value.size() <= 10 && is_first_char(value[0]);
  for (std::size_t i = 1; valid && i < value.size(); ++i) valid = is_later_char(value[i]);
  if (valid) return {};
  std::string error = "Invalid ";
  error += field;
  error += ": \"";
  error += value;
  error +=
      "\" is not an IBM i name (1 to 10 characters: A-Z, $, # or @ first, then also 0-9, _ or .)";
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
