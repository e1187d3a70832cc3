/*
 * Tests how UploadProgress turns bytes sent of a package into Status records carrying a
 * percentage, and the percentage function beneath it. The records follow 4096-byte pieces whatever
 * amounts the transfer hands over, and send_blocks reports the pieces a failed 64 KiB block write
 * took whole before its failure. The joblog file name built from a local time is tested here too.
 */
#include "api/upload_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/joblog.h"
#include "api/package_upload.h"
#include "support/test_app.h"

namespace kormal::api {
namespace {

// The percentage is truncated, not rounded: in double precision 118784 of 409600 comes to
// 28.999999999999996 and gives 28, not 29. A size of 0 gives 0 for nothing sent and 255 for
// anything sent.
TEST(UploadProgress, PercentInDoublePrecision) {
  struct Case {
    std::uint64_t sent, size;
    unsigned percent;
  } cases[] = {
      {0, 0, 0},    // not a number
      {5, 0, 255},  // infinity, clamped
      {0, 100, 0},
      {1, 3, 33},
      {2, 3, 66},
      {3000, 3000, 100},
      {118784, 409600, 28},  // 28.999999999999996
      {114688, 409600, 28},
      {122880, 409600, 30},
      {409599, 409600, 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upload_percent(c.sent, c.size), c.percent) << c.sent << " / " << c.size;
}

// Hands over `size` bytes in steps of `step`, the last step possibly shorter, marks the call that
// reaches `size` as the last and collects every record returned.
std::vector<Status> feed(UploadProgress& progress, std::uint64_t size, std::uint64_t step) {
  std::vector<Status> records;
  for (std::uint64_t sent = 0; sent < size;) {
    const std::uint64_t bytes = std::min(step, size - sent);
    sent += bytes;
    for (auto& record : progress.advance(bytes, sent == size)) records.push_back(record);
  }
  return records;
}

// per_piece[27] follows 28 pieces (114688 bytes, 28%); the 29th piece reaches 118784 bytes and
// stays at 28, so no record; the 30th reaches 122880 bytes, 30%, and its prevmessage shows 29.
TEST(UploadProgress, The409600BytePackage) {
  UploadProgress progress("p.savf", 409600);
  std::vector<std::vector<Status>> per_piece;
  for (int piece = 1; piece <= 100; ++piece)
    per_piece.push_back(progress.advance(4096, piece == 100));
  // After 28 pieces 28; the 29th (118784 bytes) still gives 28 and emits nothing.
  ASSERT_EQ(per_piece[27].size(), 1u);
  EXPECT_EQ(per_piece[27][0].message, "p.savf - 28%\n");
  EXPECT_TRUE(per_piece[28].empty());
  ASSERT_EQ(per_piece[29].size(), 1u);
  EXPECT_EQ(per_piece[29][0].message, "p.savf - 30%\n");
  EXPECT_EQ(per_piece[29][0].prevmessage, "p.savf - 29%\n");
  EXPECT_EQ(progress.percent(), 100);

  // Whatever amounts the transfer hands over, the records are those of the 4096-byte pieces.
  UploadProgress by_piece("p.savf", 409600);
  const auto expected = feed(by_piece, 409600, 4096);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.back().message, "p.savf - 100%\n");
  // Steps below, above and not dividing 4096, up to the whole package at once, must all give the
  // records of the 4096-byte pieces.
  for (const std::uint64_t step : {1u, 1000u, 4095u, 4097u, 32768u, 65536u, 409600u}) {
    UploadProgress other("p.savf", 409600);
    const auto records = feed(other, 409600, step);
    ASSERT_EQ(records.size(), expected.size()) << step;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].message, expected[i].message) << step;
      EXPECT_EQ(records[i].prevmessage, expected[i].prevmessage) << step;
    }
  }
}

// The first record is an update with the same 0% line as message and prevmessage; a later record
// replaces the line instead, with prevmessage one percent below.
TEST(UploadProgress, FirstLineAndOnePiece) {
  UploadProgress progress("kormal-2.1.214.savf", 3000);
  const Status first = progress.first_record();
  EXPECT_TRUE(first.update);
  EXPECT_FALSE(first.error);
  EXPECT_FALSE(first.replace);
  EXPECT_EQ(first.message, "kormal-2.1.214.savf - 0%\n");
  EXPECT_EQ(first.prevmessage, "kormal-2.1.214.savf - 0%\n");
  const auto records = progress.advance(3000, true);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].update);
  EXPECT_FALSE(records[0].error);
  EXPECT_TRUE(records[0].replace);
  EXPECT_EQ(records[0].message, "kormal-2.1.214.savf - 100%\n");
  EXPECT_EQ(records[0].prevmessage, "kormal-2.1.214.savf - 99%\n");
}

// A package of size 0 yields no record. One that ends at 5000 of its 10000 bytes gives 40 for its
// first 4096 bytes and 50 for the last 904, never 100.
TEST(UploadProgress, EmptyAndShrunkPackagesStayBelowAHundred) {
  UploadProgress empty("p.savf", 0);
  EXPECT_TRUE(empty.advance(0, true).empty());
  EXPECT_EQ(empty.percent(), 0);

  UploadProgress shrunk("p.savf", 10000);
  const auto records = shrunk.advance(5000, true);
  // 4096 bytes: 40; the last piece of 904 bytes: 50.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].message, "p.savf - 50%\n");
  EXPECT_EQ(records[1].prevmessage, "p.savf - 49%\n");
  EXPECT_EQ(shrunk.percent(), 50);
}

// The file name is HTML-escaped in the message.
TEST(UploadProgress, TheNameIsTextInThePagesLog) {
  UploadProgress progress("a<b>&c.savf", 1);
  EXPECT_EQ(progress.first_record().message, "a&lt;b&gt;&amp;c.savf - 0%\n");
}

// A write that fails part way through a block of 64 KiB: the pieces of 4096 bytes that the channel
// took whole were sent, and their records go out, in order, before the failure.
TEST(UploadBlocks, PiecesTakenWholeBeforeAFailedWriteAreReported) {
  // The first 65536-byte block is 16 pieces, 16%; taken bytes add only whole pieces: 4096 gives 17
  // pieces, 17%; 40000 gives 9 more, 25 in all, 25%; 65535 gives 15 more, 31 in all, 31%.
  const struct {
    std::size_t taken;  // of the second block, before its write fails
    unsigned last;      // the last percentage shown
  } cases[] = {{0, 16}, {1, 16}, {4095, 16}, {4096, 17}, {4097, 17}, {40000, 25}, {65535, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    testing::TestApp app;
    shell::MainQueue queue;
    testing::RecordingWindow window(app, queue);
    UploadProgress progress("p.savf", 409600);
    int writes = 0;
    // The reader fills each whole buffer; the writer accepts the first block and fails the second,
    // having taken c.taken of its bytes, and send_blocks returns that failure's text.
    const std::string failure = send_blocks(
        window, progress,
        [](char* buffer, std::size_t size) -> std::expected<std::size_t, std::string> {
          std::fill_n(buffer, size, 'x');
          return size;
        },
        [&](std::string_view block) -> std::expected<void, BlockWriteFailure> {
          EXPECT_EQ(block.size(), 65536u);
          if (++writes == 1) return {};
          return std::unexpected(BlockWriteFailure{c.taken, "Error: the link broke"});
        });
    EXPECT_EQ(failure, "Error: the link broke");
    EXPECT_EQ(writes, 2);
    // Records sent through the window reach its deliveries only once the main queue runs.
    queue.drain();
    // One record for each percentage up to the last piece taken whole, as piece by piece: 29 is
    // never shown (after 29 pieces the percentage is still 28).
    std::vector<std::string> shown;
    for (const auto& delivery : window.deliveries())
      shown.push_back(Json::parse(delivery.payload)["message"].get<std::string>());
    std::vector<std::string> expected;
    // No 0% record is expected from send_blocks, only 1 up to the last percentage.
    for (unsigned percent = 1; percent <= c.last; ++percent)
      if (percent != 29) expected.push_back("p.savf - " + std::to_string(percent) + "%\n");
    EXPECT_EQ(shown, expected);
  }
}

// std::tm counts years from 1900 and months from 0.
std::tm local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// Each date and time field is zero-padded to a fixed width: joblog-YYYYMMDD-HHMMSS.pdf.
TEST(JoblogName, LocalDateAndTime) {
  EXPECT_EQ(joblog_file_name(local_time(2024, 1, 17, 9, 30, 5)), "joblog-20240117-093005.pdf");
  EXPECT_EQ(joblog_file_name(local_time(2024, 12, 31, 23, 59, 59)), "joblog-20241231-235959.pdf");
  EXPECT_EQ(joblog_file_name(local_time(2025, 2, 1, 0, 0, 0)), "joblog-20250201-000000.pdf");
}

}  // namespace
}  // namespace kormal::api
