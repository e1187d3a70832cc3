#include "api/parameter_checks.h"

#include "api/ibmi_names.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

// Characters that the shell reads specially in some place, and the quotes that would end the
// path's quoted CL value.
constexpr std::string_view kShellCharacters = "`$\\\"';&|<>()*?[]{}~!#^";

bool is_unicode_blank(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The characters of valid UTF-8 `text`, one after another.
template <typename Visit>
bool all_characters(std::string_view text, Visit visit) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto length = static_cast<std::size_t>(utf8_sequence_length(lead));
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
      c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    if (!visit(c)) return false;
    at += length;
  }
  return true;
}

bool is_path_character(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == ' ' || is_unicode_blank(c))
    return false;
  return c > 0x7F || kShellCharacters.find(static_cast<char>(c)) == std::string_view::npos;
}

std::string invalid(std::string_view field, std::string_view value, std::string_view rule) {
  std::string error = "Invalid ";
  error.append(field).append(": \"").append(value).append("\" is not ").append(rule);
  return error;
}

}  // namespace

std::expected<void, std::string> validate_ifs_path(std::string_view value, std::string_view field) {
  const bool valid = value.starts_with('/') && !first_invalid_utf8(value) &&
                     all_characters(value, is_path_character);
  if (valid) return {};
  return std::unexpected(
      invalid(field, value, "an absolute IFS path without quotes, blanks or shell metacharacters"));
}

std::expected<void, std::string> validate_port(std::string_view value, std::string_view field) {
  bool valid = !value.empty() && value.size() <= 5;
  unsigned number = 0;
  for (const char c : value) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (valid && number <= 65535) return {};
  return std::unexpected(invalid(field, value, "a port number (0 to 65535)"));
}

std::expected<void, std::string> validate_install_parameters(const InstallParameters& parameters) {
  for (const auto& [value, field] : {std::pair{&parameters.kormal_libl, "KORMAL_LIBL"},
                                     std::pair{&parameters.ravelint_libl, "RAVELINT_LIBL"},
                                     std::pair{&parameters.kormal_server_id, "KORMAL_SERVER_ID"}})
    if (auto valid = validate_ibmi_name(*value, field); !valid) return valid;
  if (auto valid = validate_ifs_path(parameters.kormal_ifs, "KORMAL_IFS"); !valid) return valid;
  if (auto valid = validate_port(parameters.kormal_server_port, "KORMAL_SERVER_PORT"); !valid)
    return valid;
  // Installed without embedding into a Tessivane server: the page leaves the id empty.
  if (!parameters.tessivane_server_id.empty())
    return validate_ibmi_name(parameters.tessivane_server_id, "TESSIVANE_SERVER_ID");
  return {};
}

std::expected<InstallParameters, std::string> read_checked_install_parameters(const Json& args) {
  auto parameters = read_install_parameters(args);
  if (!parameters) return parameters;
  if (auto valid = validate_install_parameters(*parameters); !valid)
    return std::unexpected(std::move(valid.error()));
  return parameters;
}

}  // namespace kormal::api
