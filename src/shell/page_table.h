#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kormal::shell {

// The pages built into the executable: every file of `pages/`, keyed by "/" + its path relative
// to that folder, each stored as one Brotli stream and decompressed afresh on every request.

// The bytes of the entry whose key equals `key` exactly (case included), decompressed; nothing
// when there is no such entry or its stream does not decompress.
std::optional<std::string> lookup_page(std::string_view key);

struct PageResponse {
  std::string body;
  std::string mime_type;
};

// Answers a request of a window for the application's own address. `url_path` is everything of
// the URL behind scheme and host ("/kormal/www/home.html?x=1"). Applies the fallbacks (p, p.html
// with its line on standard error, p/index.html, /index.html) and the MIME rules; nothing only
// when even "/index.html" cannot be read.
std::optional<PageResponse> serve_page(std::string_view url_path);

}  // namespace kormal::shell
