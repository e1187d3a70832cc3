// Remote output in reads of any size: the stream decoder must give the same text however the
// reads are cut, and the query readers must take any decoded text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/home_notice.h"
#include "api/query_output.h"
#include "common/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the read size, the rest is the stream.
  const std::size_t read_size = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string whole = kormal::decode_utf8(bytes);
  kormal::Utf8StreamDecoder decoder;
  std::string pieces;
  for (std::size_t at = 0; at < bytes.size(); at += read_size)
    pieces += decoder.feed(bytes.substr(at, read_size));
  pieces += decoder.finish();
  if (pieces != whole) std::abort();
  // The result is valid UTF-8: decoding it again changes nothing.
  if (kormal::decode_utf8(whole) != whole) std::abort();

  (void)kormal::api::single_value(whole);
  (void)kormal::api::read_count(whole);
  for (const auto& entry : kormal::api::list_entries(whole))
    if (entry.empty() || entry.find("SELECTED") != std::string::npos) std::abort();

  kormal::api::HomeNoticeFilter filter;
  std::string filtered;
  for (std::size_t at = 0; at < whole.size(); at += read_size)
    filtered += filter.feed(std::string_view(whole).substr(at, read_size));
  filtered += filter.finish();
  if (filtered != kormal::api::remove_home_notice(whole)) std::abort();
  return 0;
}
