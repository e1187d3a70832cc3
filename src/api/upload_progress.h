#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"

namespace kormal::api {

// The percentages that an upload reports. They follow pieces of 4096 bytes of the package,
// whatever amounts the transfer itself hands to the channel: after each piece the percentage is
// sent / size * 100 in double precision, truncated, and a record goes out only when its text
// changes. So a package of 409600 bytes reports 28 after its 29th piece too (118784 / 409600 * 100
// lies just below 29), and its 30th piece reports 30 with the previous text naming 29.
class UploadProgress {
 public:
  static constexpr std::uint64_t kPieceSize = 4096;

  // `name` is the package's file name, shown in every line (escaped for the page's HTML log).
  UploadProgress(std::string_view name, std::uint64_t size);

  // The first line: "{F} - 0%\n", with itself as the previous text.
  Status first_record() const;

  // Counts `bytes` more as sent; gives a record for each piece that ends within them and changes
  // the percentage text. With `at_end`, the package has ended: a last, shorter piece ends there.
  std::vector<Status> advance(std::uint64_t bytes, bool at_end);

  std::uint64_t size() const { return size_; }
  std::uint64_t sent() const { return sent_; }
  std::uint8_t percent() const { return percent_; }

 private:
  std::optional<Status> piece_ends_at(std::uint64_t sent);
  std::string line(unsigned percent) const;

  std::string name_;
  std::uint64_t size_;
  std::uint64_t sent_ = 0;
  std::uint64_t reported_ = 0;  // where the last counted piece ended
  std::uint8_t percent_ = 0;
  std::string last_text_;
  std::string previous_text_;
};

// sent / size * 100 in double precision, clamped to 0 to 255 and truncated; not a number gives 0.
std::uint8_t upload_percent(std::uint64_t sent, std::uint64_t size);

}  // namespace kormal::api
