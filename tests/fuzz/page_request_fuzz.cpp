// Request paths as a window could send them, through the request rules, the MIME rules and the
// program's page table. Every request gets an answer, and what is text stays valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "shell/page_paths.h"
#include "shell/page_table.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace kormal::shell;

  const std::string p = request_page_path(text);
  require(kormal::decode_utf8(p) == p);
  require(!page_mime_type(text, p).empty());

  const auto response = serve_page(text);
  require(response.has_value());  // the root page answers whatever is missing
  require(!response->mime_type.empty());
  // An entry found under p itself goes out as stored unless it is HTML; every fallback is HTML,
  // and HTML goes out as valid UTF-8.
  const auto direct = lookup_page("/" + p);
  if (direct && !p.ends_with(".html"))
    require(response->body == *direct);
  else
    require(kormal::decode_utf8(response->body) == response->body);
  return 0;
}
