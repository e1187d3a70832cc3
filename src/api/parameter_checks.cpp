/*
 * Checks the texts that the install page hands over before any of them goes into a command on the
 * host. Each check gives nothing on success, or a message built by `invalid` that names the field,
 * quotes the value and states the rule it breaks. `validate_install_parameters` runs the checks in
 * a fixed order and stops at the first failure. `read_checked_install_parameters` reads the
 * parameters first and passes on a reading failure unchanged.
 */
#include "api/parameter_checks.h"

#include <algorithm>

#include "api/ibmi_names.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

// Characters that the shell reads specially in some place, and the quotes that would end the
// path's quoted CL value.
constexpr std::string_view kShellCharacters = "`$\\\"';&|<>()*?[]{}~!#^";

// Refuses C0 and C1 control characters, DEL, the space, any other Unicode white space and U+FEFF;
// any other code point above 0x7F passes. The narrowing cast is reached only for ASCII, so the
// shell-character lookup never sees a truncated code point.
bool is_path_character(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == ' ' || is_unicode_white_space(c) ||
      c == 0xFEFF)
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
  const auto characters = code_points(value);
  // An empty value fails at the leading slash, and a value that `code_points` cannot decode fails
  // before any character is looked at.
  const bool valid = value.starts_with('/') && characters &&
                     std::all_of(characters->begin(), characters->end(), is_path_character);
  if (valid) return {};
  return std::unexpected(
      invalid(field, value, "an absolute IFS path without quotes, blanks or shell metacharacters"));
}

std::expected<void, std::string> validate_port(std::string_view value, std::string_view field) {
  // The limit of five digits keeps `number` far from overflow; "65536" passes the digit loop and
  // fails only at the range test. Leading zeros are accepted ("00080" is 80), while a sign or
  // blank is refused.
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
  // The three IBM i names are checked first, then the path, the port and last the optional
  // Tessivane id.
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
