// The package upload and the job-log download against the simulated host: a package that changes
// under the upload, a host that refuses or fails to write, a host that stops answering.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "api/joblog.h"
#include "api/package_upload.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;

class Upload : public EngineTest {
 protected:
  struct Outcome {
    std::expected<void, std::string> result;
    std::vector<api::Status> records;
  };

  // Uploads the local file `name` to `remote`; `before_emit` runs on the upload's thread before
  // each record.
  Outcome upload(const std::string& name, const std::string& remote,
                 HookedWindow::Hook before_emit = nullptr,
                 std::chrono::milliseconds stall = api::kTransferStall) {
    auto window = std::make_shared<HookedWindow>(app, queue, std::move(before_emit));
    Outcome outcome;
    outcome.result = api::upload_savf(*window, folder.path() / name, remote, name, stall);
    queue.drain();
    for (const auto& delivery : window->deliveries())
      outcome.records.push_back(parse_status(delivery.payload));
    return outcome;
  }

  std::filesystem::path write_file(const std::string& name, std::size_t size) const {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 251);
    return folder.write(name, data);
  }

  // Calls `change` once, at the upload's first percentage: a block has gone, the rest has not.
  static HookedWindow::Hook at_first_percentage(std::function<void()> change) {
    return [change = std::move(change), done = false](const std::string& payload) mutable {
      if (done || payload.find(R"("replace":true)") == std::string::npos) return;
      done = true;
      change();
    };
  }

  TempFolder folder;
  TestApp app;
  shell::MainQueue queue;
};

// The size announced is the size sent: a package that changes under the upload fails, and the
// host never gets more than was announced.
TEST_F(Upload, APackageThatGrowsOrShrinksFails) {
  SimHost host;
  log_in(host);
  const auto file = folder.path() / "p.savf";
  const struct {
    const char* name;
    std::function<void()> change;
    std::string error;
    std::uintmax_t at_most;  // on the host; its scp keeps back a last block that ends early
  } cases[] = {
      {"grows", [&] { std::ofstream(file, std::ios::app) << "0123456789"; },
       "Upload failed: the package p.savf grew during the upload, beyond the 300000 bytes "
       "announced",
       300000},
      {"shrinks", [&] { std::filesystem::resize_file(file, 100000); },
       "Upload failed at: 33: the package p.savf shrank during the upload, to 100000 of the "
       "300000 bytes announced",
       100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("p.savf", 300000);
    const std::string remote = std::string("/tmp/") + c.name + ".savf";
    const auto outcome = upload("p.savf", remote, at_first_percentage(c.change));
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), c.error);
    // The host's scp may still be writing what it got.
    const auto on_host = host.host_path(remote);
    for (int i = 0; i < 100 && std::filesystem::file_size(on_host) < c.at_most; ++i)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(std::filesystem::file_size(on_host), c.at_most);
  }
}

TEST_F(Upload, AHostThatRefusesTheUploadGivesTheSshErrorAndNoProgress) {
  SimHost host;
  log_in(host);
  write_file("p.savf", 3000);
  const auto outcome = upload("p.savf", "/no/such/folder/p.savf");
  ASSERT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.result.error().starts_with("[Session(-28)] ")) << outcome.result.error();
  EXPECT_TRUE(outcome.records.empty());
}

TEST_F(Upload, AHostThatCannotWriteTheFileSaysSo) {
  SimHost host;
  log_in(host);
  write_file("p.savf", 100000);
  const auto outcome = upload("p.savf", "/dev/full");
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "Error: scp: /dev/full: No space left on device");
  // Every percentage was sent; only the host's answer tells that the file is not there.
  EXPECT_EQ(outcome.records.back().message, "p.savf - 100%\n");
}

TEST_F(Upload, APackageThatCannotBeReadSendsNothing) {
  SimHost host;
  log_in(host);
  const auto outcome = upload("missing.savf", "/tmp/missing.savf");
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "Cannot read the package " +
                                        (folder.path() / "missing.savf").string() +
                                        ": No such file or directory (os error 2)");
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_FALSE(std::filesystem::exists(host.host_path("/tmp/missing.savf")));
}

// The bound of a stalled upload, here 2 s instead of 60 s.
TEST_F(Upload, AFrozenHostEndsTheUploadAfterTheStallAndTheNextLogInWorks) {
  SimHost host;
  log_in(host);
  write_file("p.savf", 8 << 20);
  const auto start = std::chrono::steady_clock::now();
  const auto outcome =
      upload("p.savf", "/tmp/p.savf", at_first_percentage([&] { host.freeze(); }), 2s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(),
            "Error: Timed out waiting for the host: the upload made no progress for 2 s");
  EXPECT_LT(took, 20s);

  log_in(host);
  const auto again = upload("p.savf", "/tmp/again.savf", nullptr, 2s);
  EXPECT_TRUE(again.result) << again.result.error();
  host.thaw();
  EXPECT_EQ(host.read_file("/tmp/again.savf").size(), 8u << 20);
}

TEST_F(Upload, JobLogDownloads) {
  SimHost host;
  log_in(host);
  const auto write_on_host = [&](const std::string& name, const std::string& content) {
    std::ofstream(host.host_path("/tmp/" + name), std::ios::binary) << content;
  };
  std::string pdf = "%PDF-1.4\n";
  for (int i = 0; i < 100000; ++i) pdf += static_cast<char>(i % 256);
  write_on_host("big.pdf", pdf);
  write_on_host("empty.pdf", "");
  const auto local = folder.path() / "joblog-20240117-093005.pdf";

  EXPECT_TRUE(api::download_joblog(local, "/tmp/big.pdf"));
  EXPECT_EQ(std::filesystem::file_size(local), pdf.size());
  // Again under the same name: the file is replaced.
  EXPECT_TRUE(api::download_joblog(local, "/tmp/empty.pdf"));
  EXPECT_EQ(std::filesystem::file_size(local), 0u);

  // A failed download leaves the file that is there.
  EXPECT_TRUE(api::download_joblog(local, "/tmp/big.pdf"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(api::download_joblog(local, "/tmp/none.pdf"));
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(said.starts_with("Error: ")) << said;
  EXPECT_EQ(std::filesystem::file_size(local), pdf.size());
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

}  // namespace
}  // namespace kormal::testing
