#include "shell/open_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace kormal::shell {
namespace {

TEST(UrlOrigin, SchemeAndHostOfTheUrl) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"kormal://app/kormal/www/index.html", "kormal://app"},
      {"kormal://app", "kormal://app"},
      {"KORMAL://App/index.html?x=1#top", "kormal://app"},
      {"https://user:secret@example.com:8443/a", "https://example.com:8443"},
      {"kormal://app.evil.example/", "kormal://app.evil.example"},
      {"file:///tmp/x.pdf", "file://"},
      {"about:blank", ""},
      {"", ""},
      {"/kormal/www/index.html", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

class OpenScope : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("bin/README.md", "# notes");
    folder_.write("bin/kormal 2.1.214.savf");
    folder_.write("log/joblog-1.pdf");
    folder_.write("secret.txt");
    std::filesystem::create_directory_symlink(folder_.path(), folder_.path() / "bin" / "up");
    folders_ = {folder_.path() / "bin", folder_.path() / "log"};
  }
  std::string base() const { return folder_.path().string(); }

  testing::TempFolder folder_;
  std::vector<std::filesystem::path> folders_;
};

TEST_F(OpenScope, WebAddressesAndFilesInTheResourceFoldersAreOpened) {
  const struct {
    std::string target;
    std::string uri;
  } cases[] = {
      {"https://example.com/docs", "https://example.com/docs"},
      {"HTTP://example.com", "HTTP://example.com"},
      {base() + "/bin", "file://" + base() + "/bin"},
      {base() + "/bin/README.md", "file://" + base() + "/bin/README.md"},
      {base() + "/bin/kormal 2.1.214.savf", "file://" + base() + "/bin/kormal%202.1.214.savf"},
      {"file://" + base() + "/log/joblog-1.pdf", "file://" + base() + "/log/joblog-1.pdf"},
      {"file://localhost" + base() + "/log/joblog%2D1.pdf",
       "file://" + base() + "/log/joblog-1.pdf"},
      {base() + "/log/../bin/README.md", "file://" + base() + "/bin/README.md"},
  };
  for (const auto& c : cases) {
    const auto uri = check_open_target(c.target, folders_);
    ASSERT_TRUE(uri.has_value()) << c.target << ": " << uri.error();
    EXPECT_EQ(*uri, c.uri) << c.target;
  }
}

TEST_F(OpenScope, EverythingElseIsRefusedWithAText) {
  const std::string refused[] = {
      "/etc/passwd",
      base() + "/secret.txt",
      base() + "/bin/../secret.txt",
      base() + "/bin/up/secret.txt",  // a link out of the folder
      base() + "/binary",             // shares the folder's name as a prefix only
      "file:///etc/passwd",
      "file://otherhost" + base() + "/bin/README.md",
      "file://" + base() + "/bin/%2e%2e/secret.txt",
      "file://" + base() + "/bin/%zz",
      "bin/README.md",
      "javascript:alert(1)",
      "data:text/html,<p>x</p>",
      "ftp://example.com/file",
      "http:example.com",
      "https:///path",
      "",
  };
  for (const auto& target : refused) {
    const auto uri = check_open_target(target, folders_);
    ASSERT_FALSE(uri.has_value()) << target << " gave " << *uri;
    EXPECT_EQ(uri.error(), "not allowed to open " + target +
                               ": only http and https addresses and files in the program's "
                               "folders bin and log");
  }
}

TEST_F(OpenScope, NoFoldersMeansNoFiles) {
  EXPECT_FALSE(check_open_target(base() + "/bin/README.md", {}).has_value());
  EXPECT_TRUE(check_open_target("https://example.com", {}).has_value());
}

}  // namespace
}  // namespace kormal::shell
