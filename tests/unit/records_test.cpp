#include "api/records.h"

#include <gtest/gtest.h>

namespace kormal::api {
namespace {

std::string compact(const Status& status) {
  std::string out;
  write_status_json(status, out);
  return out;
}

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
  for (const auto& c : cases) {
    Status status;
    status.message = c.message;
    EXPECT_EQ(compact(status), R"({"update":false,"error":false,"replace":false,"message":")" +
                                   c.written + R"(","prevmessage":""})")
        << "message " << Json(c.message).dump();
  }
}

TEST(Records, KeysKeepTheirOrderAndFlagsTheirValues) {
  const Status status{true, true, false, "m", "p"};
  EXPECT_EQ(compact(status),
            R"({"update":true,"error":true,"replace":false,"message":"m","prevmessage":"p"})");
  EXPECT_EQ(compact(status), compact(status));
  EXPECT_EQ(to_compact_json(serialize_status(status)), compact(status));
}

TEST(Records, Installation) {
  EXPECT_EQ(to_compact_json(serialize_installation(true, false)),
            R"({"success":true,"downloaded":false})");
  EXPECT_EQ(to_compact_json(serialize_installation(true, true)),
            R"({"success":true,"downloaded":true})");
}

}  // namespace
}  // namespace kormal::api
