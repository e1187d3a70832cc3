/*
 * Reads command arguments out of a JSON object and writes the texts of their errors. read_text_arg
 * goes through read_any_arg, so a missing key and a value of the wrong type both come back in the
 * one form that invalid_args builds. describe_json_value names a value by its type and, for
 * scalars, by its value too; floating-point values are written in plain decimal by float_text.
 */
#include "api/args.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kormal::api {
namespace {

// For example key "libl", command "check" and detail "x" give "invalid args `libl` for command
// `check`: x".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return text;
}

// The shortest decimal text that reads back as the same double, never in exponent form, with ".0"
// added to a whole value so that it still reads as a floating-point number.
std::string float_text(double value) {
  // Infinities and NaN skip the decimal rewriting and take to_string's form.
  if (!std::isfinite(value)) return std::to_string(value);
  char buffer[64];
  // Scientific form without a precision gives the shortest digits that read back as the same
  // value: 1234.5 becomes "1.2345e+03", and zero becomes "0e+00".
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  // "-d.ddde+XX": the shortest digits and the power of ten of the first one.
  std::string_view text(buffer, end);
  std::string result;
  if (text.front() == '-') {
    result += '-';
    text.remove_prefix(1);
  }
  // For "1.2345e+03" the digits are "12345" and the exponent is 3, so point is 4 and the result is
  // "1234.5".
  const auto e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // The exponent is read from just after 'e', with a '+' skipped because from_chars does not
  // accept one; a '-' is kept, so negative exponents read correctly.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  const int point = exponent + 1;  // digits before the decimal point
  // 0.00125 is "1.25e-03": the exponent is -3, so point is -2, giving "0." followed by "00" and
  // "125".
  if (point <= 0) {
    result += "0." + std::string(-point, '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    result += digits + std::string(point - digits.size(), '0') + ".0";
  } else {
    result += digits.substr(0, point) + "." + digits.substr(point);
  }
  return result;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + to_compact_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      // A discarded value has no description of its own and falls through to "unknown value".
      break;
  }
  return "unknown value";
}

std::expected<const Json*, std::string> read_any_arg(const Json& args, std::string_view key,
                                                     std::string_view command) {
  // When `args` is not an object (null, a sequence, a scalar), the result is the same as when the
  // key is missing.
  if (args.is_object()) {
    const auto found = args.find(key);
    // The pointer points into `args` and is only good while `args` lives and stays unchanged.
    if (found != args.end()) return &*found;
  }
  // The detail repeats the names: key "libl" missing from command "check" gives "invalid args
  // `libl` for command `check`: command check missing required key libl".
  std::string detail = "command ";
  detail.append(command).append(" missing required key ").append(key);
  return std::unexpected(invalid_args(key, command, detail));
}

std::expected<std::string_view, std::string> read_text_arg(const Json& args, std::string_view key,
                                                           std::string_view command, ArgForm form) {
  auto value = read_any_arg(args, key, command);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_string()) {
    // `form` changes only the last word: an integer 7 read as borrowed gives "invalid type:
    // integer `7`, expected a borrowed string".
    const char* expected = form == ArgForm::borrowed ? "a borrowed string" : "a string";
    return std::unexpected(invalid_args(
        key, command, "invalid type: " + describe_json_value(**value) + ", expected " + expected));
  }
  // A view of the string inside `args`, not a copy, so it must not outlive `args`.
  return std::string_view((*value)->get_ref<const std::string&>());
}

}  // namespace kormal::api
