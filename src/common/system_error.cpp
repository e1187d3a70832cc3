/*
 * Formats an error number with its C library message, or with a message from another source, into
 * one text.
 */
#include "common/system_error.h"

#include <cstring>

namespace kormal {

std::string os_error_text(int code) {
  return os_error_text(code, std::strerror(code));
}

std::string os_error_text(int code, std::string_view message) {
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace kormal
