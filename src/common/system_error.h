#pragma once

#include <string>
#include <string_view>

namespace kormal {

// "{message} (os error {code})": how the system's errors are shown, with the system's message for
// the error number `code` or, for another source of codes such as the resolver, `message`.
std::string os_error_text(int code);
std::string os_error_text(int code, std::string_view message);

}  // namespace kormal
