#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kormal {

// `text` with every percent-escape (a "%" and two hex digits, either case) turned into the byte it
// names; a "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text);

// The same, for text that must be well-formed: nothing when a "%" has no two hex digits after it.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace kormal
