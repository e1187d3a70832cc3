#pragma once

#include <string>
#include <string_view>

namespace kormal::api {

// The error text of a command whose body this build does not carry.
inline std::string not_available(std::string_view command) {
  std::string text(command);
  text += " is not available in this build";
  return text;
}

}  // namespace kormal::api
