#pragma once

#include <string>
#include <vector>

namespace kormal::testing {

// Feeds `reads` one after another to a stream filter (feed/finish) and returns everything it gave,
// the end of the stream included.
template <typename StreamFilter>
std::string feed_reads(const std::vector<std::string>& reads) {
  StreamFilter filter;
  std::string out;
  for (const auto& read : reads) out += filter.feed(read);
  return out + filter.finish();
}

}  // namespace kormal::testing
