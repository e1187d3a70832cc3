/*
 * Formats the JSON messages for a window's page and queues them in PageOutbox until that page's
 * bridge is ready. page_committed and page_ready move the state, and take_batch then joins what is
 * addressed to generation 0 or to the current generation and drops the rest.
 */
#include "shell/page_outbox.h"

#include <utility>

namespace kormal::shell {

// The generation goes in the upper 32 bits and the page's own number in the lower: generation 2
// with call 5 gives 0x200000005.
CallId make_call_id(std::uint32_t generation, std::uint32_t page_call) {
  return (static_cast<CallId>(generation) << 32) | page_call;
}
std::uint32_t generation_of(CallId call) {
  return static_cast<std::uint32_t>(call >> 32);
}
std::uint32_t page_call_of(CallId call) {
  return static_cast<std::uint32_t>(call & 0xffffffffu);
}

std::string event_message(std::string_view event, std::string payload_json) {
  // A payload that Json::accept rejects, such as abc, is sent as the JSON string "abc".
  if (!Json::accept(payload_json)) payload_json = to_compact_json(Json(std::move(payload_json)));
  return R"({"t":"e","n":)" + to_compact_json(Json(std::string(event))) + R"(,"p":)" +
         payload_json + "}";
}

std::string reply_message(CallId call, bool ok, const Json& value) {
  return R"({"t":"r","i":)" + std::to_string(page_call_of(call)) +
         (ok ? R"(,"ok":true,"v":)" : R"(,"ok":false,"v":)") + to_compact_json(value) + "}";
}

void PageOutbox::page_committed(bool ours) {
  state_ = ours ? State::loading : State::foreign;
  if (!ours) waiting_.clear();
}

std::uint32_t PageOutbox::page_ready() {
  state_ = State::ready;
  return ++generation_;
}

void PageOutbox::add(std::uint32_t generation, std::string message) {
  if (state_ == State::foreign) return;
  waiting_.push_back({generation, std::move(message)});
}

std::optional<std::string> PageOutbox::take_batch() {
  if (state_ != State::ready || waiting_.empty()) return std::nullopt;
  std::string batch = "[";
  for (const auto& waiting : waiting_) {
    // Messages for an earlier page's generation are skipped here, and the clear below drops them
    // for good.
    if (waiting.generation != 0 && waiting.generation != generation_) continue;
    if (batch.size() > 1) batch += ',';
    batch += waiting.message;
  }
  waiting_.clear();
  if (batch.size() == 1) return std::nullopt;
  return batch + "]";
}

}  // namespace kormal::shell
