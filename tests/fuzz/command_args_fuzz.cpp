// Arguments as a page could send them: any JSON text, read by every command's argument reader and
// by the install-parameter rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/args.h"
#include "api/install_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto args = kormal::Json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;
  for (const char* key : {"libl", "ravelint", "serverid", "host", "product"}) {
    (void)kormal::api::read_text_arg(args, key, "fuzz", kormal::api::ArgForm::borrowed);
    (void)kormal::api::read_any_arg(args, key, "fuzz");
  }
  for (const char* key : {"KORMAL_LIBL", "KORMAL_SERVER_PORT"})
    (void)kormal::api::install_parameter_text(args, key);
  (void)kormal::api::read_install_parameters(args);
  if (args.is_object())
    for (const auto& [key, value] : args.items()) (void)kormal::api::describe_json_value(value);
  return 0;
}
