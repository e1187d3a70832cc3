#include "shell/page_outbox.h"

#include <gtest/gtest.h>

#include <string>

namespace kormal::shell {
namespace {

// The batch as the page reads it.
Json batch_of(PageOutbox& outbox) {
  const auto batch = outbox.take_batch();
  return batch ? Json::parse(*batch) : Json();
}

TEST(PageOutbox, EverythingWaitsForTheBridgeOfANewPageThenGoesInOneBatchInOrder) {
  PageOutbox outbox;
  outbox.add(0, event_message("install-start", R"("")"));
  outbox.add(0, event_message("install-status", R"({"update":false,"message":"a"})"));
  EXPECT_FALSE(outbox.take_batch());  // no bridge yet

  const auto generation = outbox.page_ready();
  outbox.add(generation, reply_message(make_call_id(generation, 1), true, Json(true)));
  const Json expected = Json::parse(R"([
    {"t":"e","n":"install-start","p":""},
    {"t":"e","n":"install-status","p":{"update":false,"message":"a"}},
    {"t":"r","i":1,"ok":true,"v":true}])");
  EXPECT_EQ(batch_of(outbox), expected);
  EXPECT_FALSE(outbox.take_batch());  // taken once
}

TEST(PageOutbox, ARepliedCallOfAReplacedPageReachesNoLaterPage) {
  PageOutbox outbox;
  const auto first = outbox.page_ready();
  outbox.add(0, event_message("e", "1"));
  outbox.page_committed(true);  // the page is replaced before the batch went out
  outbox.add(first, reply_message(make_call_id(first, 1), false, Json("late")));
  outbox.add(0, event_message("e", "2"));
  const auto second = outbox.page_ready();
  EXPECT_NE(first, second);
  outbox.add(second, reply_message(make_call_id(second, 1), true, Json("own")));
  EXPECT_EQ(batch_of(outbox), Json::parse(R"([
    {"t":"e","n":"e","p":1},{"t":"e","n":"e","p":2},{"t":"r","i":1,"ok":true,"v":"own"}])"));
}

TEST(PageOutbox, APageNotOfOursReceivesNothingAndNothingIsKeptForIt) {
  PageOutbox outbox;
  outbox.page_ready();
  outbox.add(0, event_message("held", "1"));
  outbox.page_committed(false);
  outbox.add(0, event_message("dropped", "2"));
  EXPECT_FALSE(outbox.take_batch());
  outbox.page_committed(true);
  outbox.add(0, event_message("kept", "3"));
  outbox.page_ready();
  EXPECT_EQ(batch_of(outbox), Json::parse(R"([{"t":"e","n":"kept","p":3}])"));
}

TEST(PageOutbox, MessagesAreJsonWhateverTheyCarry) {
  const struct {
    std::string event;
    std::string payload;
    Json expected;
  } cases[] = {
      {"install-status", R"({"message":"<b>\"x\"</b>"})",
       Json::parse(R"({"t":"e","n":"install-status","p":{"message":"<b>\"x\"</b>"}})")},
      {"quote\"and\\back</script>", "null",
       Json::parse(R"({"t":"e","n":"quote\"and\\back</script>","p":null})")},
      // Not JSON text: travels as a string instead of breaking the batch.
      {"e", "not json]", Json::parse(R"({"t":"e","n":"e","p":"not json]"})")},
      {"e", "", Json::parse(R"({"t":"e","n":"e","p":""})")},
      {"e", "\xff", Json::parse(R"({"t":"e","n":"e","p":"\ufffd"})")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Json::parse(event_message(c.event, c.payload)), c.expected) << c.payload;

  const auto call = make_call_id(7, 0xfffffffe);
  EXPECT_EQ(generation_of(call), 7u);
  EXPECT_EQ(Json::parse(reply_message(call, false, Json("bad \xff byte"))),
            Json::parse(R"({"t":"r","i":4294967294,"ok":false,"v":"bad \ufffd byte"})"));
}

}  // namespace
}  // namespace kormal::shell
