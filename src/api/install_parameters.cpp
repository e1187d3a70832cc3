#include "api/install_parameters.h"

#include <algorithm>
#include <cstdint>

#include "api/args.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

const Json& lookup(const Json& args, std::string_view key) {
  static const Json null_value;
  if (!args.is_object()) return null_value;
  const auto found = args.find(key);
  return found == args.end() ? null_value : *found;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t sequence_length(char lead) {
  return static_cast<std::size_t>(utf8_sequence_length(static_cast<unsigned char>(lead)));
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  char32_t c = length == 1 ? static_cast<unsigned char>(text[at])
                           : static_cast<unsigned char>(text[at]) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

std::string_view trim_white_space(std::string_view text) {
  // From the front: whole characters while they are white space.
  while (!text.empty()) {
    const std::size_t length = sequence_length(text.front());
    if (length == 0 || length > text.size() || !is_white_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  // From the back: find the lead byte of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const std::size_t length = sequence_length(text[start]);
    if (length != text.size() - start || !is_white_space(decode_at(text, start, length))) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace

std::string install_parameter_text(const Json& args, std::string_view key) {
  std::string text = to_compact_json(lookup(args, key));
  std::erase(text, '"');
  return std::string(trim_white_space(text));
}

std::expected<std::string, std::string> install_parameter_flag(const Json& args,
                                                               std::string_view key) {
  const Json& value = lookup(args, key);
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    std::string error = "invalid install parameter `";
    error.append(key).append("`: expected 0 or 1, found ").append(describe_json_value(value));
    return std::unexpected(std::move(error));
  }
  return number == 1 ? "YES" : "NO";
}

std::expected<InstallParameters, std::string> read_install_parameters(const Json& args) {
  InstallParameters parameters;
  parameters.kormal_libl = install_parameter_text(args, "KORMAL_LIBL");
  parameters.ravelint_libl = install_parameter_text(args, "RAVELINT_LIBL");
  parameters.kormal_server_id = install_parameter_text(args, "KORMAL_SERVER_ID");
  parameters.kormal_ifs = install_parameter_text(args, "KORMAL_IFS");
  parameters.kormal_server_port = install_parameter_text(args, "KORMAL_SERVER_PORT");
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
