/*
 * Turns a running byte count of an upload into progress-log lines. advance adds the bytes sent,
 * cuts them into 4096-byte pieces and asks piece_ends_at about each piece end; that call computes
 * the percentage and gives a record only when the line text changes. first_record gives the
 * opening 0% line before any advance.
 */
#include "api/upload_progress.h"

#include <algorithm>
#include <cmath>

#include "api/html_text.h"

namespace kormal::api {

std::uint8_t upload_percent(std::uint64_t sent, std::uint64_t size) {
  const double percent = static_cast<double>(sent) / static_cast<double>(size) * 100.0;
  // A size of 0 with nothing sent gives 0/0, which is not a number, so 0; with bytes sent it gives
  // infinity, which is clamped to 255.
  if (std::isnan(percent)) return 0;
  return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 255.0));
}

UploadProgress::UploadProgress(std::string_view name, std::uint64_t size)
    : name_(escape_html(name)), size_(size), last_text_(line(0)), previous_text_(line(0)) {}

std::string UploadProgress::line(unsigned percent) const {
  return name_ + " - " + std::to_string(percent) + "%\n";
}

Status UploadProgress::first_record() const {
  Status status;
  status.update = true;
  status.message = line(0);
  status.prevmessage = line(0);
  return status;
}

std::optional<Status> UploadProgress::piece_ends_at(std::uint64_t sent) {
  reported_ = sent;
  percent_ = upload_percent(sent, size_);
  std::string message = line(percent_);
  if (percent_ > 0) previous_text_ = line(percent_ - 1u);
  if (message == last_text_) return std::nullopt;
  last_text_ = message;
  Status status;
  status.replace = true;
  status.message = std::move(message);
  status.prevmessage = previous_text_;
  return status;
}

std::vector<Status> UploadProgress::advance(std::uint64_t bytes, bool at_end) {
  std::vector<Status> records;
  sent_ += bytes;
  // Bytes past the last whole piece wait. From 0, a call with 10000 bytes reports the ends 4096
  // and 8192 and leaves 1808 unreported until more arrive or at_end.
  for (std::uint64_t end = reported_ + kPieceSize; end <= sent_; end += kPieceSize)
    if (auto record = piece_ends_at(end)) records.push_back(std::move(*record));
  if (at_end && reported_ < sent_)
    if (auto record = piece_ends_at(sent_)) records.push_back(std::move(*record));
  return records;
}

}  // namespace kormal::api
