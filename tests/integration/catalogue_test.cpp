// The catalogue checks and lists against the simulated host: QZDFMDB2's printed output, its
// error report, outputs longer than one read, and a host that stops answering.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "api/catalogue.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;

// Adds no members of its own: each test inherits EngineTest's SetUp, which points XDG_CONFIG_HOME
// at a fresh temporary folder, so host keys never leak between tests.
class Catalogue : public EngineTest {};

// Builds one server row of a catalogue library, with the path derived from the name, so "ONCE"
// gets SVPATH "/ONCE"; callers that pass no config all share the same default.
Json server_row(const std::string& name, const std::string& application, int port,
                const std::string& config = "/conf/webconfig.xml") {
  return Json{{"SVNAME", name},
              {"SVAPLB", application},
              {"SVPATH", "/" + name},
              {"SVWCFG", config},
              {"SVPORT", port}};
}

// 120 Ravelint libraries, the first with 150 servers: both lists fill several reads.
Json large_catalogue() {
  // Keys are library names, and each maps to an object whose "svr00" array holds that library's
  // server rows.
  Json catalogue = Json::object();
  for (int l = 0; l < 120; ++l) {
    char library[16];
    // "%05d" zero-pads, so l = 7 gives "RAV00007" (8 characters plus the terminator, well within
    // 16), and text order matches counting order for the expected list.
    std::snprintf(library, sizeof library, "RAV%05d", l);
    Json rows = Json::array();
    // The l == 0 test in the loop condition means only RAV00000 gets rows (ports 8000 to 8149);
    // every other library keeps an empty array.
    for (int s = 0; l == 0 && s < 150; ++s) {
      char server[16];
      std::snprintf(server, sizeof server, "SRV%05d", s);
      rows.push_back(server_row(server, "APP", 8000 + s));
    }
    // Every library gets its "svr00" entry even when it has no rows, so all 120 appear in the
    // library list.
    catalogue[library] = Json{{"svr00", rows}};
  }
  return catalogue;
}

TEST_F(Catalogue, ListsLongerThanOneReadKeepEveryRowWhole) {
  SimHost host(host_options(0, false, large_catalogue()));
  log_in(host);
  std::vector<std::string> libraries;
  for (int l = 0; l < 120; ++l) {
    char library[16];
    std::snprintf(library, sizeof library, "RAV%05d", l);
    libraries.push_back(library);
  }
  std::vector<std::string> servers;
  for (int s = 0; s < 150; ++s) {
    char server[16];
    std::snprintf(server, sizeof server, "SRV%05d", s);
    servers.push_back(server);
  }
  // Whole reads, then the output in pieces of 7 bytes that cut rows and lines anywhere.
  for (const Json& knobs : {Json::object(), Json{{"chunk_bytes", 7}}}) {
    // Each pass replaces the knobs, so the empty object of the first pass leaves whole reads and
    // the second cuts the output into 7-byte pieces.
    host.set_knobs(knobs);
    const auto list = api::get_ravelint_list();
    ASSERT_TRUE(list) << list.error();
    // Printing the knobs on failure shows which of the two passes broke.
    EXPECT_EQ(*list, libraries) << knobs.dump();
    const auto list_of_servers = api::get_ravelint_servers("RAV00000");
    ASSERT_TRUE(list_of_servers) << list_of_servers.error();
    EXPECT_EQ(*list_of_servers, servers) << knobs.dump();
  }
}

// Checks the catalogue a default SimHost starts with: RAVELINT holding exactly these two servers.
TEST_F(Catalogue, ServerListOfTheDefaultFixture) {
  SimHost host;
  log_in(host);
  const auto servers = api::get_ravelint_servers("RAVELINT");
  ASSERT_TRUE(servers) << servers.error();
  EXPECT_EQ(*servers, (std::vector<std::string>{"TESSDEMO", "TESSIVANE"}));
}

// "$" is among the first characters the name check accepts, so both names must pass validation and
// come back unchanged, with the port returned as the text "7070".
TEST_F(Catalogue, ANameWithADollarReachesTheHostAsItIs) {
  SimHost host(host_options(
      0, false, Json{{"R$LIB", Json{{"svr00", Json::array({server_row("WEB$1", "APP", 7070)})}}}}));
  log_in(host);
  const auto servers = api::get_ravelint_servers("R$LIB");
  ASSERT_TRUE(servers) << servers.error();
  EXPECT_EQ(*servers, std::vector<std::string>{"WEB$1"});
  const auto port = api::check_server_exists("R$LIB", "WEB$1");
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(*port, "7070");
}

// A host whose CCSID gives the variant characters national forms prints names such as ØRSTED:
// what the lists give, the checks take.
TEST_F(Catalogue, NamesWithNationalLettersGoFromTheListsIntoTheChecks) {
  Json catalogue = Json::object();
  // Of the three rows, only the last two are expected in the server list below; the first row,
  // named like its library, is not.
  catalogue["ØRSTED"] = Json{{"svr00", Json::array({server_row("ØRSTED", "ØRSTED", 0),
                                                    server_row("ÆRØSKØBING", "APP", 7070),
                                                    server_row("ÅLBORG", "APP", 7071)})}};
  catalogue["RAVELINT"] = Json{{"svr00", Json::array({server_row("TESSIVANE", "APP", 8080)})}};
  SimHost host(host_options(0, false, catalogue));
  log_in(host);
  const auto libraries = api::get_ravelint_list();
  ASSERT_TRUE(libraries) << libraries.error();
  // RAVELINT comes before ØRSTED because "R" is below the first UTF-8 byte of "Ø".
  EXPECT_EQ(*libraries, (std::vector<std::string>{"RAVELINT", "ØRSTED"}));
  EXPECT_EQ(api::check_library_exists("ØRSTED"), true);
  const auto servers = api::get_ravelint_servers("ØRSTED");
  ASSERT_TRUE(servers) << servers.error();
  // ÅLBORG is expected first even though it was added last: in UTF-8, Å (C3 85) sorts before Æ (C3
  // 86).
  EXPECT_EQ(*servers, (std::vector<std::string>{"ÅLBORG", "ÆRØSKØBING"}));
  // The ports follow the expected server order: ÅLBORG has 7071 and ÆRØSKØBING has 7070.
  const std::vector<std::string> ports{"7071", "7070"};
  for (std::size_t i = 0; i < servers->size(); ++i)
    EXPECT_EQ(api::check_server_exists("ØRSTED", (*servers)[i]), ports[i]) << (*servers)[i];
  EXPECT_EQ(api::check_server_exists("ØRSTED", "ÅRHUS"),
            std::unexpected(std::string("ÅRHUS is not an ravelint server")));
}

TEST_F(Catalogue, CheckServerExists) {
  Json catalogue = Json::object();
  // TWICE appears twice, so its lookup counts 2 rows and is refused rather than picking one of
  // them.
  catalogue["RAVELINT"] =
      Json{{"svr00", Json::array({server_row("ONCE", "APP", 8080), server_row("TWICE", "APP", 8081),
                                  server_row("TWICE", "APP", 8082)})}};
  SimHost host(host_options(0, false, catalogue));
  log_in(host);
  struct Case {
    const char* name;
    std::string library;
    std::string server;
    Json knobs;
    // Holds either the port text or the error message the check is expected to return.
    std::expected<std::string, std::string> expected;
  } cases[] = {
      {"count 1 gives the port", "RAVELINT", "ONCE", Json::object(), "8080"},
      {"count 0", "RAVELINT", "NOSUCH", Json::object(),
       std::unexpected(std::string("NOSUCH is not an ravelint server"))},
      {"count 2", "RAVELINT", "TWICE", Json::object(),
       std::unexpected(std::string("TWICE is not an ravelint server"))},
      {"error report: its message", "NOLIB", "ONCE", Json::object(),
       std::unexpected(std::string("SVR00 in NOLIB type *FILE not found."))},
      {"no output: the empty port", "RAVELINT", "ONCE",
       Json{{"stderr_only", true}, {"only", {"QZDFMDB2"}}}, ""},
      {"output in pieces", "RAVELINT", "ONCE", Json{{"chunk_bytes", 3}}, "8080"},
  };
  for (const auto& c : cases) {
    // Each case sets its own knobs, replacing the previous case's, so no case inherits chunking or
    // stderr-only output.
    host.set_knobs(c.knobs);
    EXPECT_EQ(api::check_server_exists(c.library, c.server), c.expected) << c.name;
  }
}

TEST_F(Catalogue, CheckLibraryExists) {
  for (const bool no_home : {false, true}) {
    // A new host each pass, first with a home directory and then without one.
    SimHost host(host_options(0, no_home));
    log_in(host);
    EXPECT_EQ(api::check_library_exists("RAVELINT"), true) << "no_home " << no_home;
    // The host's error text without OpenSSH's home-directory notice.
    EXPECT_EQ(api::check_library_exists("NOSUCH"),
              std::unexpected(std::string("CPF9801: Object NOSUCH in library QSYS not found.\n")))
        << "no_home " << no_home;
  }
}

TEST_F(Catalogue, BadNamesAreRefusedBeforeAnythingIsSent) {
  SimHost host;
  log_in(host);
  // The simulated host appends each call it receives to this file, so an unchanged size means
  // nothing was sent.
  const auto calls_file = host.state() / "log" / "system.jsonl";
  // The file may not exist yet, and a missing file counts as size 0.
  const auto calls_before = std::filesystem::exists(calls_file)
                                ? std::filesystem::file_size(calls_file)
                                : std::uintmax_t{0};
  // Builds the exact refusal text for a given field and value.
  const auto refused = [](std::string_view field, std::string_view value) {
    return std::unexpected("Invalid " + std::string(field) + ": \"" + std::string(value) +
                           "\" is not an IBM i name (1 to 10 characters: a letter, $, # or @ "
                           "first, then also 0-9, _ or .)");
  };
  // Each value holds a character the name rule excludes (a quote, a semicolon or a space), so each
  // must be refused locally.
  EXPECT_EQ(api::check_library_exists("A'B"), refused("libl", "A'B"));
  EXPECT_EQ(api::check_server_exists("RAVELINT", "X' or ''='"), refused("serverid", "X' or ''='"));
  EXPECT_EQ(api::check_server_exists("R;rm", "X"), refused("ravelint", "R;rm"));
  EXPECT_EQ(api::get_ravelint_servers("RAVELINT\" ; touch /tmp/x ; \""),
            refused("serverid", "RAVELINT\" ; touch /tmp/x ; \""));
  const auto calls_after = std::filesystem::exists(calls_file)
                               ? std::filesystem::file_size(calls_file)
                               : std::uintmax_t{0};
  EXPECT_EQ(calls_after, calls_before);
}

// No SimHost is created and log_in is never called, so every query must fail with the same
// message.
TEST_F(Catalogue, BeforeAnyLogInQueriesFailCleanly) {
  const auto not_logged_in =
      std::unexpected(std::string("Not logged in to the host: log in first"));
  EXPECT_EQ(api::get_ravelint_list(), not_logged_in);
  EXPECT_EQ(api::get_ravelint_servers("RAVELINT"), not_logged_in);
  EXPECT_EQ(api::check_library_exists("RAVELINT"), not_logged_in);
  EXPECT_EQ(api::check_server_exists("RAVELINT", "X"), not_logged_in);
}

TEST_F(Catalogue, AFrozenHostEndsTheQueryWithinItsTimeOut) {
  SimHost host;
  log_in(host);
  host.freeze();
  const auto start = std::chrono::steady_clock::now();
  // The 2-second limit is passed explicitly so the frozen host cannot stall the test.
  const auto list = api::get_ravelint_list(2s);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Thawing before the assertions lets the final check reach the host even if an expectation
  // fails.
  host.thaw();
  EXPECT_EQ(list, std::unexpected(std::string("[Session(-9)] Timed out waiting for the host")));
  // A generous bound: the time-out plus the channel's close, never the host's whim.
  EXPECT_LT(waited, 20s);
  // The session is still usable once the host answers again.
  const auto again = api::check_library_exists("RAVELINT");
  EXPECT_EQ(again, true);
}

TEST_F(Catalogue, AHostThatFreezesDuringAQueryEndsItWithinItsTimeOut) {
  SimHost host;
  log_in(host);
  // The query keeps silent on the host, and the host freezes while it runs: then not even the
  // channel's close is answered.
  host.set_knobs(Json::parse(R"({"delay_ms": 600000, "only": ["QZDFMDB2"]})"));
  std::expected<std::vector<std::string>, std::string> list;
  std::chrono::steady_clock::duration waited{};
  // The query runs on its own thread so the main thread can freeze the host while the query is in
  // progress.
  std::thread query([&] {
    const auto start = std::chrono::steady_clock::now();
    list = api::get_ravelint_list(5s);
    waited = std::chrono::steady_clock::now() - start;
  });
  // Polls for up to 500 × 10 ms = 5 s until the host has logged a call, so the freeze lands while
  // the query is running rather than before it starts.
  for (int i = 0; i < 500 && host.system_calls().empty(); ++i) std::this_thread::sleep_for(10ms);
  host.freeze();
  query.join();
  // The thaw comes only after join, so the query sees a frozen host for its whole time-out.
  host.thaw();
  EXPECT_EQ(list, std::unexpected(std::string("[Session(-9)] Timed out waiting for the host")));
  // The time-out bounds the whole query, the channel's close included: a blocking query holds
  // the window no longer.
  EXPECT_LT(waited, 6s);
}

}  // namespace
}  // namespace kormal::testing
