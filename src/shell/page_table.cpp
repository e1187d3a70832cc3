/*
 * Reads pages from the sorted table of Brotli entries and answers page requests. lookup_page
 * binary-searches for a key and decompresses the entry's stream with decompress_page. serve_page
 * derives p with request_page_path and tries the fallback keys in turn. It passes HTML entries
 * through decode_utf8 and types the body with page_mime_type.
 */
#include "shell/page_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "common/utf8.h"
#include "shell/page_entries.h"
#include "shell/page_paths.h"

namespace kormal::shell {

namespace {

// Both the slice of input offered in each round and the output chunk are this size.
constexpr std::size_t step = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

struct FoundPage {
  std::string key;
  std::string bytes;
};

// Keeps the key that matched, so serve_page can tell whether the bytes came from an .html entry.
std::optional<FoundPage> find_bytes(std::span<const PageEntry> entries, std::string key) {
  auto bytes = lookup_page(entries, key);
  if (!bytes) return std::nullopt;
  return FoundPage{std::move(key), std::move(*bytes)};
}

void report_fallback(std::string_view p) {
  std::string line = "Asset `";
  line.append(p).append("` not found; fallback to ").append(p).append(".html\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<std::string> decompress_page(std::string_view stream) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t offset = 0;
  const std::uint8_t* next_in = data;
  std::size_t available_in = 0;
  std::array<std::uint8_t, step> chunk;
  std::string bytes;
  for (;;) {
    // Input goes in slices, and a new slice is offered only once the decoder has taken all of the
    // previous one; a 10000-byte stream is offered as 4096, 4096 and 1808 bytes.
    if (available_in == 0 && offset < stream.size()) {
      next_in = data + offset;
      available_in = std::min(step, stream.size() - offset);
      offset += available_in;
    }
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Whatever the decoder wrote is kept before the result is examined, so the output of a
    // NEEDS_MORE_OUTPUT round is not lost.
    bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes behind the end of the stream mean the entry is not the one stream it should be.
        if (available_in != 0 || offset != stream.size()) return std::nullopt;
        return bytes;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset == stream.size()) return std::nullopt;  // cut short
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::string> lookup_page(std::span<const PageEntry> entries, std::string_view key) {
  // lower_bound needs the table sorted by this same comparison. The equality check after it keeps
  // a neighbouring key, longer or shorter, from matching.
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const PageEntry& entry, std::string_view wanted) { return entry.key < wanted; });
  if (found == entries.end() || found->key != key) return std::nullopt;
  return decompress_page(found->brotli);
}

std::optional<std::string> lookup_page(std::string_view key) {
  return lookup_page(page_entries(), key);
}

std::optional<PageResponse> serve_page(std::span<const PageEntry> entries,
                                       std::string_view url_path) {
  const std::string p = request_page_path(url_path);
  auto found = find_bytes(entries, "/" + p);
  if (!found) {
    // The line is written whenever p itself is missing, before p.html is tried, so it also appears
    // when a later fallback answers.
    report_fallback(p);
    found = find_bytes(entries, "/" + p + ".html");
  }
  // Example: "/docs/" gives p "docs" and tries /docs, /docs.html, /docs/index.html and
  // /index.html, in that order.
  if (!found) found = find_bytes(entries, "/" + p + "/index.html");
  if (!found) found = find_bytes(entries, "/index.html");
  if (!found) return std::nullopt;

  std::string body =
      found->key.ends_with(".html") ? decode_utf8(found->bytes) : std::move(found->bytes);
  // The type comes from the body and the requested p, not from the matched key. A missing "x.png"
  // answered by /index.html is therefore typed by its content, or falls back to text/html because
  // "png" is not in the extension table.
  std::string mime_type(page_mime_type(body, p));
  return PageResponse{std::move(body), std::move(mime_type)};
}

std::optional<PageResponse> serve_page(std::string_view url_path) {
  return serve_page(page_entries(), url_path);
}

}  // namespace kormal::shell
