// The command `install_manuel` as the page calls it: one record with the instruction page, then
// the null reply; no log-in is needed (unit tests never make one).

#include <gtest/gtest.h>

#include "api/manual_page.h"
#include "api/records.h"
#include "support/command_fixture.h"

namespace kormal::api {
namespace {

using testing::Delivery;

// The wizard's ten keys, including KORMAL_INSTALL and KORMAL_UPDATE_TESSIVANE, which the
// parameters do not keep.
Json wizard_args() {
  return Json::parse(R"({
    "KORMAL_INSTALL": 1, "KORMAL_LIBL": "KORM214", "RAVELINT_LIBL": "RAVELINT",
    "KORMAL_SERVER_ID": "KORM214", "KORMAL_IFS": "/brenmoor/korm214", "KORMAL_SERVER_PORT": 5250,
    "KORMAL_CREATE_SERVER": 1, "KORMAL_INSTALL_DEMO": 0, "KORMAL_UPDATE_TESSIVANE": 1,
    "TESSIVANE_SERVER_ID": "TESSIVANE"})");
}

// Runs install_manuel through the shared command fixture and checks the shape a successful call
// has.
class InstallManuel : public testing::CommandTest {
 protected:
  // The record the page got and the reply after it.
  Status manual_page(const Json& args) {
    // The wizard's values travel under the key "args", not at the top level.
    const Delivery reply = call("install_manuel", Json{{"args", args}});
    EXPECT_EQ(reply.kind, Delivery::resolved);
    EXPECT_EQ(reply.payload, "null");
    // There must be exactly two deliveries: the install-status record first, then the reply.
    const auto& deliveries = window->deliveries();
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].name, "install-status");
    const Json record = Json::parse(deliveries[0].payload);
    // The record's five fields, in the order Status is built from.
    return {record["update"], record["error"], record["replace"], record["message"],
            record["prevmessage"]};
  }
};

// bin holds a package, so the page names it, takes its version from the file name, and links the
// bin folder; README.md in bin is not taken for the package.
TEST_F(InstallManuel, ThePageForThePackageInBin) {
  base.write("bin/kormal-2.1.214.savf", "package");
  base.write("bin/README.md", "# Notes");
  const Status page = manual_page(wizard_args());
  EXPECT_FALSE(page.update);
  EXPECT_FALSE(page.error);
  EXPECT_FALSE(page.replace);
  EXPECT_EQ(page.prevmessage, "");
  const std::string bin = (base.path() / "bin").string();
  // The page must match manual_page_text fed with the upload folder "/tmp" and the parsed wizard
  // arguments.
  EXPECT_EQ(page.message, manual_page_text({"/tmp", "kormal-2.1.214.savf", "2.1.214",
                                            bin + "/kormal-2.1.214.savf", bin,
                                            *read_install_parameters(wizard_args())}));
  // The link opens the bin folder and shows the package's full path.
  EXPECT_NE(page.message.find("onclick=\"wizzard.open_file('" + bin + "')\">" + bin +
                              "/kormal-2.1.214.savf</a>"),
            std::string::npos)
      << page.message;
  EXPECT_NE(page.message.find(" INSTPATH('/tmp') VERSION('2.1.214') CORP(*NO) NEWSVR(*YES) "),
            std::string::npos);
}

// With an empty bin, the link shows the folder itself, and the package name and version come out
// empty.
TEST_F(InstallManuel, NoPackageInBin) {
  const Status page = manual_page(wizard_args());
  const std::string bin = (base.path() / "bin").string();
  EXPECT_NE(page.message.find("')\">" + bin + "</a>"), std::string::npos) << page.message;
  EXPECT_NE(page.message.find("FROMSTMF('/tmp/')"), std::string::npos);
  EXPECT_NE(page.message.find("VERSION('')"), std::string::npos);
}

// Each bad value yields an error record and then the rejection, two deliveries in all. The first
// three are text values that fail their checks; the last is a boolean flag.
TEST_F(InstallManuel, RefusalsAreOneErrorLineAndTheReply) {
  struct Case {
    const char* key;
    Json value;
    std::string start;
  } cases[] = {
      {"KORMAL_LIBL", "<b>KORM</b>", "Invalid KORMAL_LIBL: "},
      {"KORMAL_IFS", "/a b", "Invalid KORMAL_IFS: "},
      {"KORMAL_SERVER_PORT", "x", "Invalid KORMAL_SERVER_PORT: "},
      {"KORMAL_CREATE_SERVER", true, "invalid install parameter `KORMAL_CREATE_SERVER`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Json args = wizard_args();
    // Replaces one key, leaving the rest valid.
    args[c.key] = c.value;
    const std::size_t before = window->deliveries().size();
    const std::string text = rejection("install_manuel", Json{{"args", args}});
    EXPECT_TRUE(text.starts_with(c.start)) << text;
    const auto& deliveries = window->deliveries();
    ASSERT_EQ(deliveries.size(), before + 2);
    const Json record = Json::parse(deliveries[before].payload);
    EXPECT_EQ(record["error"], true);
    // The value is text in the page's log.
    std::string escaped = text;
    // The record shows the rejection text with < and > turned into entities, so the page's log
    // displays the value rather than parsing it.
    for (std::size_t at = 0; (at = escaped.find('<', at)) != std::string::npos;)
      escaped.replace(at, 1, "&lt;");
    for (std::size_t at = 0; (at = escaped.find('>', at)) != std::string::npos;)
      escaped.replace(at, 1, "&gt;");
    EXPECT_EQ(record["message"], escaped);
  }
}

// Without a folder of the executable, the page's resource cannot be found, so the record and the
// rejection both carry "failed to resolve resource".
TEST(InstallManuelWithoutFolders, AResourceThatCannotBeResolved) {
  testing::TestApp app;  // no folder of the executable
  shell::MainQueue queue;
  auto window = std::make_shared<testing::RecordingWindow>(app, queue);
  dispatch_command({"install_manuel", Json{{"args", wizard_args()}}, window, 1});
  // install_manuel is asynchronous, so the queue is drained until the reply has come.
  ASSERT_TRUE(testing::drain_until(queue, [&] { return window->replies() == 1; }));
  const auto& deliveries = window->deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(Json::parse(deliveries[0].payload)["message"], "failed to resolve resource");
  EXPECT_EQ(deliveries[1].kind, Delivery::rejected);
  EXPECT_EQ(deliveries[1].payload, R"("failed to resolve resource")");
}

}  // namespace
}  // namespace kormal::api
