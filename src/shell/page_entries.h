#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/page_table.h"

namespace kormal::shell {

// One file of `pages/` as the build embeds it (tools/page_table_gen.cpp writes the table).
struct PageEntry {
  std::string_view key;     // "/" + the path relative to `pages/`, "/" between the parts
  std::string_view brotli;  // the whole file as one Brotli stream
};

// Every entry of the program's table, sorted by key in byte order (lookups search it).
std::span<const PageEntry> page_entries();

// The bytes of `stream` decompressed afresh, reading and writing in steps of 4096 bytes; nothing
// unless `stream` is exactly one complete, valid Brotli stream.
std::optional<std::string> decompress_page(std::string_view stream);

// `lookup_page` and `serve_page` over a table of the same form (sorted by key) in place of the
// program's own: the tests run the rules over tables generated from small page folders.
std::optional<std::string> lookup_page(std::span<const PageEntry> entries, std::string_view key);
std::optional<PageResponse> serve_page(std::span<const PageEntry> entries,
                                       std::string_view url_path);

}  // namespace kormal::shell
