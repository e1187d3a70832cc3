/*
 * Turns the page's JSON `args` into the texts of InstallParameters. Every key is found through one
 * lookup that reads a missing key or non-object `args` as null; text keys go through their compact
 * JSON text, while the two flags must be non-negative integers, and the first flag that is not
 * stops the reading with its error.
 */
#include "api/install_parameters.h"

#include <algorithm>
#include <cstdint>

#include "api/args.h"
#include "common/unicode.h"

namespace kormal::api {
namespace {

const Json& lookup(const Json& args, std::string_view key) {
  // A static value lets a missing key be returned by reference like a found one, with no copy.
  static const Json null_value;
  if (!args.is_object()) return null_value;
  const auto found = args.find(key);
  return found == args.end() ? null_value : *found;
}

}  // namespace

std::string install_parameter_text(const Json& args, std::string_view key) {
  std::string text = to_compact_json(lookup(args, key));
  // A JSON string " ABC " has the compact text with its quotes; removing them and trimming gives
  // "ABC", while the number 8080 gives "8080".
  std::erase(text, '"');
  return std::string(trim_unicode_space(text));
}

std::expected<std::string, std::string> install_parameter_flag(const Json& args,
                                                               std::string_view key) {
  const Json& value = lookup(args, key);
  std::uint64_t number = 0;
  // A JSON value may hold a positive integer as unsigned or as signed, so both are accepted; a
  // negative integer, a boolean, a string such as "1" or a null falls to the error.
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    std::string error = "invalid install parameter `";
    error.append(key).append("`: expected 0 or 1, found ").append(describe_json_value(value));
    return std::unexpected(std::move(error));
  }
  // Only exactly 1 gives "YES": 0, 2 or 7 all give "NO".
  return number == 1 ? "YES" : "NO";
}

std::expected<InstallParameters, std::string> read_install_parameters(const Json& args) {
  InstallParameters parameters;
  parameters.kormal_libl = install_parameter_text(args, "KORMAL_LIBL");
  parameters.ravelint_libl = install_parameter_text(args, "RAVELINT_LIBL");
  parameters.kormal_server_id = install_parameter_text(args, "KORMAL_SERVER_ID");
  parameters.kormal_ifs = install_parameter_text(args, "KORMAL_IFS");
  parameters.kormal_server_port = install_parameter_text(args, "KORMAL_SERVER_PORT");
  // The flags are read in this order, so when both are bad the error names KORMAL_CREATE_SERVER;
  // the text keys cannot fail.
  auto create_server = install_parameter_flag(args, "KORMAL_CREATE_SERVER");
  if (!create_server) return std::unexpected(std::move(create_server.error()));
  parameters.kormal_create_server = std::move(*create_server);
  auto install_demo = install_parameter_flag(args, "KORMAL_INSTALL_DEMO");
  if (!install_demo) return std::unexpected(std::move(install_demo.error()));
  parameters.kormal_install_demo = std::move(*install_demo);
  parameters.tessivane_server_id = install_parameter_text(args, "TESSIVANE_SERVER_ID");
  return parameters;
}

}  // namespace kormal::api
