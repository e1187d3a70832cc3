#pragma once

#include <nlohmann/json.hpp>

namespace kormal {

// Objects keep the order in which their keys arrived: the install parameters are written back as
// text in that order, and records list their fields in declaration order.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 becomes U+FFFD instead of throwing.
inline std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kormal
