#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kormal::api {

// Checks a library or server name from the page before it goes into any command: an IBM i name
// is well-formed UTF-8 of 1 to 10 characters (not bytes), the first a letter (A-Z in either case,
// or a national letter such as Æ, Ø or Å: any Unicode letter), $, # or @, the others also 0-9, _
// or . Anything else could change what the host's shell, CL or SQL do with the command. The error
// text names the argument (`field`).
std::expected<void, std::string> validate_ibmi_name(std::string_view value, std::string_view field);

// `text` for a place inside double quotes of the host's shell: $, `, " and \ are escaped, so that
// the shell passes a valid name containing $ on unchanged.
std::string escape_in_double_quotes(std::string_view text);

}  // namespace kormal::api
