#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kormal::api {

// How a command holds its text arguments: a blocking command reads them in place, a task copies
// them. The two differ only in the wording of the type error.
enum class ArgForm { borrowed, owned };

// The description of a JSON value in error texts: "null", "boolean `true`", "integer `7`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// The value under `key` when `args` is an object holding it, else the missing-key error text of
// command `command`.
std::expected<const Json*, std::string> read_any_arg(const Json& args, std::string_view key,
                                                     std::string_view command);

// A text argument: the JSON string under `key`, unchanged.
std::expected<std::string_view, std::string> read_text_arg(const Json& args, std::string_view key,
                                                           std::string_view command, ArgForm form);

}  // namespace kormal::api
