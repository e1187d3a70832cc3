/*
 * Strips lines that begin with the home-directory notice from standard error text, whole or in
 * pieces. Each line starts held back, then turns to passing (sent on) or dropping (discarded) once
 * enough of it is known, and a line feed resets it. Call feed in stream order, then finish once at
 * the end.
 */
#include "api/home_notice.h"

namespace kormal::api {

std::string remove_home_notice(std::string_view text) {
  HomeNoticeFilter filter;
  return filter.feed(text) + filter.finish();
}

std::string HomeNoticeFilter::feed(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    const auto rest_of_line =
        text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1);
    text.remove_prefix(rest_of_line.size());
    const bool line_ends = feed != std::string_view::npos;
    if (line_ == Line::start) {
      held_ += rest_of_line;
      const std::string_view line(held_);
      const auto compared = std::min(line.size(), kHomeNotice.size());
      // A line that has ended and has no more bytes than the phrase is too short to hold it,
      // because its line feed counts: "Could not\n" passes, while the whole phrase plus "\n" is
      // dropped.
      if (line.substr(0, compared) != kHomeNotice.substr(0, compared) ||
          (line_ends && line.size() <= kHomeNotice.size())) {
        out += held_;
        line_ = Line::passing;
      } else if (line.size() >= kHomeNotice.size()) {
        line_ = Line::dropping;
      }
      if (line_ != Line::start) held_.clear();
    } else if (line_ == Line::passing) {
      out += rest_of_line;
    }
    if (line_ends) line_ = Line::start;
  }
  return out;
}

std::string HomeNoticeFilter::finish() {
  // A line cut short before the whole phrase is not the notice.
  std::string out = line_ == Line::start ? held_ : std::string();
  held_.clear();
  line_ = Line::start;
  return out;
}

}  // namespace kormal::api
