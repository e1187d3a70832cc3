/*
 * Tests the JSON writers for install replies. write_status_json appends a compact Status object
 * with keys in declaration order to a string. serialize_status builds the same object as a Json
 * value, and serialize_installation builds the two-field install result, rendered here by
 * to_compact_json.
 */
#include "api/records.h"

#include <gtest/gtest.h>

namespace kormal::api {
namespace {

// Starting from an empty string leaves only the written object, since writing appends to what is
// already there.
std::string compact(const Status& status) {
  std::string out;
  write_status_json(status, out);
  return out;
}

// The length check catches any added space or key, even one the text comparison message might
// hide.
TEST(Records, EmptyStatusIsTheSeventySixCharacterText) {
  const std::string text = compact(Status{});
  EXPECT_EQ(text,
            R"({"update":false,"error":false,"replace":false,"message":"","prevmessage":""})");
  EXPECT_EQ(text.size(), 76u);
}

TEST(Records, EscapingTable) {
  struct Case {
    std::string message;
    std::string written;
  };
  const Case cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {std::string("\0", 1), R"(\u0000)"},
      {"\x01", R"(\u0001)"},
      {"\x1f", R"(\u001f)"},
      {"\x0b", R"(\u000b)"},
      {"/", "/"},
      {"\x7f", "\x7f"},
      {"Ørsted ✓", "Ørsted ✓"},
      {"say \"hi\"\tnow\n", R"(say \"hi\"\tnow\n)"},
      {R"(<div class="spinner"></div>)", R"(<div class=\"spinner\"></div>)"},
  };
  // Dumping the message through Json prints control characters escaped, so the failure note stays
  // readable.
  for (const auto& c : cases) {
    Status status;
    status.message = c.message;
    EXPECT_EQ(compact(status), R"({"update":false,"error":false,"replace":false,"message":")" +
                                   c.written + R"(","prevmessage":""})")
        << "message " << Json(c.message).dump();
  }
}

// Each case sets one Status field in aggregate order, so a key written under the wrong field name
// or out of order shows up.
TEST(Records, EachFieldHasItsOwnKeyInDeclarationOrder) {
  struct Case {
    Status status;
    std::string written;
  };
  const Case cases[] = {
      {{true, false, false, "", ""},
       R"({"update":true,"error":false,"replace":false,"message":"","prevmessage":""})"},
      {{false, true, false, "", ""},
       R"({"update":false,"error":true,"replace":false,"message":"","prevmessage":""})"},
      {{false, false, true, "", ""},
       R"({"update":false,"error":false,"replace":true,"message":"","prevmessage":""})"},
      {{false, false, false, "m", ""},
       R"({"update":false,"error":false,"replace":false,"message":"m","prevmessage":""})"},
      {{false, false, false, "", "p\n"},
       R"({"update":false,"error":false,"replace":false,"message":"","prevmessage":"p\n"})"},
      {{true, true, true, "m", "p"},
       R"({"update":true,"error":true,"replace":true,"message":"m","prevmessage":"p"})"},
  };
  for (const auto& c : cases) {
    // Comparing parsed Json ignores key order, so the second dump comparison is what checks that
    // serialize_status keeps the same order.
    EXPECT_EQ(compact(c.status), c.written);
    // The reply of `verify_connection` is the same object.
    EXPECT_EQ(serialize_status(c.status), Json::parse(c.written));
    EXPECT_EQ(serialize_status(c.status).dump(), c.written);
  }
}

// The existing "[" stays in front, so callers can build arrays by appending objects.
TEST(Records, WritingAppendsToWhatIsThere) {
  std::string out = "[";
  write_status_json(Status{}, out);
  EXPECT_EQ(out,
            R"([{"update":false,"error":false,"replace":false,"message":"","prevmessage":""})");
}

// Keys come out as success then downloaded, and each flag maps to its own key.
TEST(Records, Installation) {
  EXPECT_EQ(to_compact_json(serialize_installation(true, false)),
            R"({"success":true,"downloaded":false})");
  EXPECT_EQ(to_compact_json(serialize_installation(true, true)),
            R"({"success":true,"downloaded":true})");
  EXPECT_EQ(to_compact_json(serialize_installation(false, false)),
            R"({"success":false,"downloaded":false})");
}

}  // namespace
}  // namespace kormal::api
