#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "shell/app.h"

namespace kormal::shell {

// A page call id carries the generation of the page that made the call (each new page of a window
// counts one up, and its own ids start again at 1), so that a reply for a page that has been
// replaced never settles a call of its successor.
CallId make_call_id(std::uint32_t generation, std::uint32_t page_call);
std::uint32_t generation_of(CallId call);
std::uint32_t page_call_of(CallId call);

// The messages that the page bridge reads, as JSON texts. An event payload that is not JSON text
// goes out as a JSON string, so that one bad payload cannot spoil the batch it travels in.
std::string event_message(std::string_view event, std::string payload_json);
std::string reply_message(CallId call, bool ok, const Json& value);

// What waits to be sent to the page of one window. Main thread only.
//
// Events go to whichever page of ours is shown; replies only to the page that made the call.
// Until the bridge of a new page has reported that it is ready, everything is held; a page that is
// not of ours receives nothing, and nothing is kept for it.
class PageOutbox {
 public:
  // A new page has replaced the old one (the view committed it).
  void page_committed(bool ours);
  // The bridge of the current page is up: gives the page's generation.
  std::uint32_t page_ready();
  bool ready() const { return state_ == State::ready; }
  std::uint32_t generation() const { return generation_; }

  // `generation` 0 is for any page of ours (events); otherwise that of the calling page.
  void add(std::uint32_t generation, std::string message);
  // Everything that the ready page should receive now, as one JSON array text, oldest first;
  // nothing when the page is not ready or nothing is for it.
  std::optional<std::string> take_batch();
  void clear() { waiting_.clear(); }

 private:
  enum class State { loading, ready, foreign };
  struct Waiting {
    std::uint32_t generation;
    std::string message;
  };
  State state_ = State::loading;
  std::uint32_t generation_ = 0;
  std::vector<Waiting> waiting_;
};

}  // namespace kormal::shell
