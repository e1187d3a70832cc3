// The command `install` against the simulated host: every record and event in order, what the
// host holds afterwards, the job log, the reply; and each way an installation can fail.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "api/install_commands.h"
#include "api/joblog.h"
#include "install_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

const std::string kCall =
    "VORPKGTMP/KORMALINST LIB(KORM214) VORLIB(RAVELINT) IFSPATH('/brenmoor/korm214') "
    "TESSIVANE(TESSIVANE) INSTPATH('/tmp') VERSION('2.1.214') CORP(*NO) NEWSVR(*YES) "
    "NEWNAME('KORM214') NEWNBR(5250)";

// What the commands of the two batches print on a host that runs them cleanly: `system -v` writes
// each command first, `-q` keeps its messages back.
const std::string kPreparationOutput =
    "CRTLIB VORPKGTMP\n"
    "CLRLIB VORPKGTMP\nCPC2198: Library VORPKGTMP cleared.\n"
    "RMDIR DIR('/tmp/install') SUBTREE(*all)\n"
    "CPYFRMSTMF FROMSTMF('/tmp/kormal-2.1.214.savf') TOMBR('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') "
    "MBROPT(*REPLACE)\nCPCA081: Stream file copied to object.\n"
    "RST DEV('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') OBJ(('/dist/kormal/package/*' *INCLUDE "
    "'/tmp/install')) CRTPRNDIR(*YES) ALWOBJDIF(*ALL)\n"
    "CPYFRMSTMF FROMSTMF('/tmp/install/service/service.savf') "
    "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/SERVICE.FILE') MBROPT(*REPLACE)\n"
    "CPCA081: Stream file copied to object.\n"
    "RSTOBJ OBJ(KORMALINS*) SAVLIB(VORPKGTMP) DEV(*SAVF) SAVF(VORPKGTMP/SERVICE) "
    "RSTLIB(VORPKGTMP)\n";

const std::string kProgramOutput =
    "Kormal 2.1.214: installing into library KORM214 and folder /brenmoor/korm214.\n"
    "Ravelint library RAVELINT, Tessivane server TESSIVANE.\n"
    "Ravelint server KORM214 set up on port 5250.\n"
    "Kormal 2.1.214 installed.\n";

const std::set<std::string> kOwnTexts = {api::phase_block("Preparing"),
                                         api::phase_block("Installing"), api::command_line(kCall),
                                         api::closing_line(false), api::closing_line(true)};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Everything from the intro lines to the end of the preparation.
std::vector<std::string> preparation(const std::vector<std::string>& batch_items) {
  return concat(
      {record(false, false, false, "Installing please wait this may take some time\n"),
       record(false, false, false, "This typically takes 5 - 10 mins.\n"),
       R"(event install-start "")", record(true, false, false, api::phase_block("Preparing"))},
      concat(batch_items, {R"(event install-prepare-end "")"}));
}

// The installation phase, from the Installing block to the sequence's closing line.
std::vector<std::string> installing(const std::vector<std::string>& program_items, bool aborted) {
  return concat({record(true, false, false, api::phase_block("Installing")),
                 record(true, false, false, "Command is > " + kCall + " &lt;")},
                concat(program_items, {R"(event install-command-end "")",
                                       record(true, false, false, api::closing_line(aborted))}));
}

const std::string kWarnings = record(false, true, false, "Warnings or errors durring installation");

std::vector<std::string> clean_installation(std::uint64_t package_size) {
  return concat(upload_records(kPackage, package_size),
                concat(preparation({remote_output(kPreparationOutput)}),
                       concat(installing({remote_output(kProgramOutput)}, false),
                              {record(false, false, false, "")})));
}

// The CL text of each `system` call the host saw, in order.
std::vector<std::string> cl_calls(const SimHost& host) {
  std::vector<std::string> texts;
  for (const auto& call : host.system_calls()) texts.push_back(call["argv"].back());
  return texts;
}

using Install = InstallTest;

TEST_F(Install, ACleanInstallation) {
  // A user without home directory: OpenSSH's notice on every channel is no error.
  SimHost host(host_options(0, true));
  log_in(host);
  add_package();
  const auto size = std::filesystem::file_size(package_file());
  const auto outcome = install(wizard_args());

  EXPECT_EQ(summary(outcome.events, kOwnTexts), clean_installation(size));
  EXPECT_EQ(outcome.reply.kind, Delivery::resolved);
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":true})");

  // The host: the package where the commands find it, with its mode; the library and the folder
  // restored from it; the install program called once with the ten parameters in order.
  EXPECT_EQ(host.read_file("/tmp/" + kPackage), slurp(package_file()));
  struct stat uploaded {};
  ASSERT_EQ(::stat(host.host_path("/tmp/" + kPackage).c_str(), &uploaded), 0);
  EXPECT_EQ(uploaded.st_mode & 0777, 0751u);
  std::set<std::string> library;
  for (const auto& entry :
       std::filesystem::directory_iterator(host.host_path("qsys/VORPKGTMP.LIB")))
    library.insert(entry.path().filename().string());
  EXPECT_EQ(library, (std::set<std::string>{"KORMALINST.CMD", "KORMALINST.PGM", "SERVICE.FILE",
                                            "VORPKG.FILE"}));
  EXPECT_EQ(host.read_file("/tmp/install/VERSION"), "2.1.214\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(host.host_path("/tmp/install/www/index.html")));
  const auto calls = host.install_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["parameters"], default_install_parameters());
  EXPECT_EQ(calls[0]["command"], kCall);
  EXPECT_EQ(cl_calls(host),
            (std::vector<std::string>{
                "call QSYS/QZDFMDB2 'select svpath from RAVELINT.svr00 where svaplb = "
                "''RAVELINT'' '",
                "CRTLIB VORPKGTMP", "CLRLIB VORPKGTMP", "RMDIR DIR('/tmp/install') SUBTREE(*all)",
                api::copy_package("/tmp", kPackage), api::restore_package("/tmp"),
                api::copy_service("/tmp"), std::string(api::kRestoreInstaller), kCall}));

  // The job log under its time-stamped name, and nothing else in "log".
  const auto names = logs();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(joblog-\d{8}-\d{6}\.pdf)"))) << names[0];
  EXPECT_EQ(slurp(log_folder() / names[0]), host.read_file("/tmp/kormal_install.pdf"));
}

TEST_F(Install, ASecondInstallationOverTheFirst) {
  SimHost host;
  log_in(host);
  add_package();
  const auto size = std::filesystem::file_size(package_file());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto outcome = install(wizard_args());
    EXPECT_EQ(summary(outcome.events, kOwnTexts), clean_installation(size));
    EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":true})");
  }
  EXPECT_EQ(host.install_calls().size(), 2u);
  // Two job logs, or one when both came within the same second.
  EXPECT_GE(logs().size(), 1u);
  EXPECT_LE(logs().size(), 2u);
}

TEST_F(Install, AnInvalidRavelintLibraryStopsBeforeTheUpload) {
  Json catalogue = Json::parse(R"({
      "RAVELINT": {"svr00": [{"SVNAME": "RAVELINT", "SVAPLB": "RAVELINT", "SVPATH": "/ravelint",
                              "SVWCFG": "/ravelint/conf/webconfig.xml", "SVPORT": 0}]},
      "NOROW": {"svr00": [{"SVNAME": "OTHER", "SVAPLB": "OTHER", "SVPATH": "/other",
                           "SVWCFG": "/other/conf/webconfig.xml", "SVPORT": 0}]},
      "APPDATA": {}})");
  SimHost host(host_options(0, false, catalogue));
  log_in(host);
  add_package();
  // No row of its own; no server table at all (the statement fails); no such library.
  for (const std::string library : {"NOROW", "APPDATA", "NOLIB"}) {
    SCOPED_TRACE(library);
    Json args = wizard_args();
    // As the page sends it: the JSON string, whose quotes do not reach the host.
    args["RAVELINT_LIBL"] = library;
    const auto outcome = install(args);
    const std::string text = "Invalid ravelint libl " + library + "\n";
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(outcome.events[0].payload, record(false, true, false, text));
    EXPECT_EQ(outcome.reply.kind, Delivery::rejected);
    EXPECT_EQ(outcome.reply.payload, Json(text).dump());
  }
  EXPECT_EQ(host.system_calls().size(), 3u);
  EXPECT_TRUE(std::filesystem::is_empty(host.host_path("/tmp")));
  EXPECT_TRUE(logs().empty());
}

TEST_F(Install, AnEmptyPackage) {
  SimHost host;
  log_in(host);
  { std::ofstream create(package_file()); }
  const auto outcome = install(wizard_args());
  EXPECT_EQ(summary(outcome.events, kOwnTexts),
            concat(upload_records(kPackage, 0),
                   {record(false, true, false, "Error: Upload failed at: 0")}));
  EXPECT_EQ(outcome.reply.kind, Delivery::rejected);
  EXPECT_EQ(outcome.reply.payload, R"("Upload failed at: 0")");
  EXPECT_EQ(host.system_calls().size(), 1u);  // the library check, nothing after it
}

TEST_F(Install, APackageOf409600Bytes) {
  SimHost host;
  log_in(host);
  add_package(390000);
  ASSERT_EQ(std::filesystem::file_size(package_file()), 409600u);
  const auto outcome = install(wizard_args());
  const auto items = summary(outcome.events, kOwnTexts);
  // 28 after 28 pieces and after 29 as well (118784 / 409600 * 100 lies just below 29); then 30,
  // whose previous text names 29.
  const auto line = [](int p) { return kPackage + " - " + std::to_string(p) + "%\n"; };
  const auto at_28 =
      std::find(items.begin(), items.end(), record(false, false, true, line(28), line(27)));
  ASSERT_NE(at_28, items.end());
  EXPECT_EQ(*(at_28 + 1), record(false, false, true, line(30), line(29)));
  EXPECT_EQ(summary(outcome.events, kOwnTexts), clean_installation(409600));
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":true})");
}

TEST_F(Install, AnErrorInTheFirstBatch) {
  SimHost host;
  log_in(host);
  add_package();
  const auto size = std::filesystem::file_size(package_file());
  host.set_knobs({{"fail", {{"CLRLIB", "CPF2110: Library VORPKGTMP not found."}}}});
  const auto outcome = install(wizard_args());
  // Commands 3 to 6 still run, command 7 does not; the stream ends with install-prepare-end.
  const std::string output = "CRTLIB VORPKGTMP\nCLRLIB VORPKGTMP\n" +
                             kPreparationOutput.substr(kPreparationOutput.find("RMDIR"),
                                                       kPreparationOutput.find("RSTOBJ") -
                                                           kPreparationOutput.find("RMDIR"));
  EXPECT_EQ(
      summary(outcome.events, kOwnTexts),
      concat(upload_records(kPackage, size),
             concat(preparation({remote_output(output, "CPF2110: Library VORPKGTMP not found.\n")}),
                    {kWarnings})));
  EXPECT_EQ(outcome.reply.kind, Delivery::rejected);
  EXPECT_EQ(outcome.reply.payload, R"("Errors")");
  const auto calls = cl_calls(host);
  EXPECT_EQ(calls.size(), 7u);  // the library check and batch 1
  EXPECT_TRUE(host.install_calls().empty());
  EXPECT_TRUE(logs().empty());
}

TEST_F(Install, AnErrorFromCommandSeven) {
  SimHost host;
  log_in(host);
  add_package();
  const auto size = std::filesystem::file_size(package_file());
  // The command runs with -q: only text on standard error counts, whatever its exit status.
  host.set_knobs({{"only", {"RSTOBJ"}},
                  {"extra_stderr", "CPF3806: Objects from save file SERVICE not restored.\n"}});
  const auto outcome = install(wizard_args());
  EXPECT_EQ(summary(outcome.events, kOwnTexts),
            concat(upload_records(kPackage, size),
                   concat(preparation({remote_output(kPreparationOutput,
                                                     "CPF3806: Objects from save file SERVICE not "
                                                     "restored.\n")}),
                          {kWarnings})));
  EXPECT_EQ(outcome.reply.payload, R"("Errors")");
  EXPECT_TRUE(host.install_calls().empty());
  EXPECT_TRUE(logs().empty());
}

TEST_F(Install, AnErrorFromTheInstallProgram) {
  SimHost host;
  log_in(host);
  add_package();
  const auto size = std::filesystem::file_size(package_file());
  host.set_knobs(
      {{"only", {"KORMALINST"}}, {"extra_stderr", "CPF9898: Kormal could not be installed.\n"}});
  const auto outcome = install(wizard_args());
  EXPECT_EQ(
      summary(outcome.events, kOwnTexts),
      concat(upload_records(kPackage, size),
             concat(preparation({remote_output(kPreparationOutput)}),
                    concat(installing({remote_output(kProgramOutput,
                                                     "CPF9898: Kormal could not be installed.\n")},
                                      true),
                           {kWarnings}))));
  EXPECT_EQ(outcome.reply.payload, R"("Errors")");
  // The host wrote a job log; after a failure it is not fetched.
  EXPECT_NO_THROW(host.read_file("/tmp/kormal_install.pdf"));
  EXPECT_TRUE(logs().empty());
}

TEST_F(Install, NoJobLogOnTheHost) {
  SimHost host;
  log_in(host);
  add_package();
  host.set_knobs({{"no_joblog", true}});
  ::testing::internal::CaptureStdout();
  const auto outcome = install(wizard_args());
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.events.back().payload, record(false, false, false, ""));
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":false})");
  // One line: "Error: " and libssh2's message.
  EXPECT_TRUE(said.starts_with("Error: ")) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  EXPECT_TRUE(logs().empty());
}

TEST_F(Install, NoLogFolder) {
  SimHost host;
  log_in(host);
  add_package();
  std::filesystem::remove(log_folder());
  ::testing::internal::CaptureStdout();
  const auto outcome = install(wizard_args());
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":false})");
  EXPECT_TRUE(std::regex_match(
      said, std::regex("ERROR: No such file or directory \\(os error 2\\)\nPath: " +
                       (log_folder() / "joblog-").string() + R"(\d{8}-\d{6}\.pdf)" + "\n")))
      << said;
  EXPECT_FALSE(std::filesystem::exists(log_folder()));
}

TEST_F(Install, AJobLogAlreadyThereSurvivesAFailedDownload) {
  SimHost host;
  log_in(host);
  add_package();
  // The local name a download gets now and in the next seconds, taken by folders: the job log
  // cannot be put there, and what stands there stays.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (int second = 0; second < 60; ++second) {
    const std::time_t then = now + second;
    std::tm local{};
    localtime_r(&then, &local);
    std::filesystem::create_directories(log_folder() / api::joblog_file_name(local) / "kept");
  }
  ::testing::internal::CaptureStdout();
  const auto outcome = install(wizard_args());
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":false})");
  EXPECT_TRUE(said.starts_with("ERROR: ")) << said;
  for (const auto& name : logs()) {
    EXPECT_TRUE(std::filesystem::is_directory(log_folder() / name / "kept")) << name;
    EXPECT_FALSE(name.starts_with(".")) << "a temporary file is left: " << name;
  }
}

// Values that would change what the host's shell, CL or SQL do, or that IBM i takes as no name:
// each is refused with one error line naming its key, and nothing reaches the host.
TEST_F(Install, HostileValuesSendNothing) {
  SimHost host;
  log_in(host);
  add_package();
  const struct {
    const char* key;
    Json value;
  } cases[] = {
      {"KORMAL_LIBL", "K'ORM"},
      {"KORMAL_LIBL", "KORM\"); touch /tmp/pwned; (\""},
      {"RAVELINT_LIBL", "RAVELINT;touch"},
      {"RAVELINT_LIBL", "$(touch /tmp/pwned)"},
      {"KORMAL_SERVER_ID", "`touch /tmp/pwned`"},
      {"KORMAL_SERVER_ID", "KORM\nNEXT"},
      {"KORMAL_LIBL", "KORMALLIB11"},
      {"TESSIVANE_SERVER_ID", "TESS<b>"},
      {"KORMAL_IFS", "/brenmoor/korm 214"},
      {"KORMAL_IFS", "/brenmoor/$(touch /tmp/pwned)"},
      {"KORMAL_SERVER_PORT", "5250; touch /tmp/pwned"},
      {"KORMAL_SERVER_PORT", 65536},
      {"KORMAL_INSTALL_DEMO", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    Json args = wizard_args();
    args[c.key] = c.value;
    const auto outcome = install(args);
    ASSERT_EQ(outcome.reply.kind, Delivery::rejected);
    const std::string text = Json::parse(outcome.reply.payload).get<std::string>();
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    ASSERT_EQ(outcome.events.size(), 1u);
    const auto line = parse_status(outcome.events[0].payload);
    EXPECT_TRUE(line.error);
    EXPECT_EQ(line.message.find('<'), std::string::npos) << line.message;
  }
  EXPECT_TRUE(host.system_calls().empty());
  EXPECT_TRUE(std::filesystem::is_empty(host.host_path("/tmp")));
  EXPECT_TRUE(logs().empty());
}

TEST_F(Install, NamesWithADollarOrNationalLettersReachTheInstallProgramAsTheyAre) {
  SimHost host;
  log_in(host);
  add_package();
  Json args = wizard_args();
  args["KORMAL_LIBL"] = "KØRM$214";
  args["KORMAL_SERVER_ID"] = "$HOME";
  args["TESSIVANE_SERVER_ID"] = "ÆRØSKØBING";
  const auto outcome = install(args);
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":true})");
  const auto calls = host.install_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["parameters"]["LIB"], "KØRM$214");
  EXPECT_EQ(calls[0]["parameters"]["NEWNAME"], "$HOME");
  EXPECT_EQ(calls[0]["parameters"]["TESSIVANE"], "ÆRØSKØBING");
}

// The version comes from the package's file name, which no check holds to a name's rules: markup
// in it runs through the installation as it is and shows in the page's log as text.
TEST_F(Install, MarkupInThePackagesVersionIsTextInTheLog) {
  SimHost host;
  log_in(host);
  const std::string package = "kormal-2.1.<b>214.savf";
  make_package(base.path() / "bin" / package);
  const auto outcome = install(wizard_args());
  EXPECT_EQ(outcome.reply.payload, R"({"success":true,"downloaded":true})");

  const auto calls = host.install_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["parameters"]["VERSION"], "2.1.<b>214");
  std::string shown_call = kCall;
  shown_call.replace(shown_call.find("2.1.214"), 7, "2.1.&lt;b&gt;214");
  const std::string line = "Command is > " + shown_call + " &lt;";
  const auto is_line = [&](const Delivery& event) {
    return event.name == "install-status" && parse_status(event.payload).message == line;
  };
  EXPECT_EQ(std::ranges::count_if(outcome.events, is_line), 1);
  for (const auto& event : outcome.events) {
    if (event.name != "install-status") continue;
    const auto status = parse_status(event.payload);
    EXPECT_EQ(status.message.find("<b>"), std::string::npos) << status.message;
    EXPECT_EQ(status.prevmessage.find("<b>"), std::string::npos) << status.prevmessage;
  }
}

TEST_F(Install, WithoutLogInNothingIsSentAndTheReplyIsAnError) {
  add_package();
  const auto outcome = install(wizard_args());
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(outcome.events[0].payload,
            record(false, true, false, "Not logged in to the host: log in first"));
  EXPECT_EQ(outcome.reply.payload, R"("Not logged in to the host: log in first")");
}

TEST_F(Install, AResourceThatCannotBeResolved) {
  SimHost host;
  log_in(host);
  TestApp without_folders;  // the folder of the executable is unknown
  auto window = std::make_shared<RecordingWindow>(without_folders, queue);
  api::dispatch_command(
      {"install", Json{{"product", "kormal"}, {"args", wizard_args()}}, window, 1});
  ASSERT_TRUE(drain_until(queue, [&] { return window->replies() == 1; }));
  const auto& deliveries = window->deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].payload, record(false, true, false, "failed to resolve resource"));
  EXPECT_EQ(deliveries[1].payload, R"("failed to resolve resource")");
  EXPECT_FALSE(std::filesystem::exists(host.host_path("/tmp/" + kPackage)));
}

TEST_F(Install, NoPackageInBin) {
  SimHost host;
  log_in(host);
  const auto outcome = install(wizard_args());
  const std::string text =
      "There is no package (a .savf file) in " + (base.path() / "bin").string();
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(outcome.events[0].payload, record(false, true, false, "Error: " + text));
  EXPECT_EQ(outcome.reply.payload, Json(text).dump());
}

// The host's session dies, or stops answering, in the middle of the upload: the installation ends
// with an error line and an error reply (a frozen host once the upload has made no progress for
// 60 s), and the next log-in works.
class HostGoesAway : public InstallTest {
 protected:
  void run(bool freeze, std::chrono::seconds bound) {
    SimHost host;
    log_in(host);
    // More than the channel's window of 2 MiB: the upload cannot end before the host answers.
    add_package(8 << 20);
    bool acted = false;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = install(
        wizard_args(),
        [&](const std::string& payload) {
          // On the upload's thread, at its first percentage: the upload waits meanwhile.
          if (acted || payload.find(R"("replace":true)") == std::string::npos) return;
          acted = true;
          freeze ? host.freeze() : host.kill_sessions();
        },
        bound + 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
    ASSERT_TRUE(acted);
    ASSERT_EQ(outcome.reply.kind, Delivery::rejected);
    const std::string text = Json::parse(outcome.reply.payload).get<std::string>();
    EXPECT_TRUE(text.starts_with("Error: ")) << text;
    if (freeze) {
      EXPECT_NE(text.find("no progress for 60 s"), std::string::npos) << text;
    }
    const auto last = parse_status(outcome.events.back().payload);
    EXPECT_TRUE(last.error);
    EXPECT_EQ(last.message, "Error: " + text);
    EXPECT_TRUE(host.system_calls().size() == 1u) << "nothing after the library check";

    // A new log-in: the installation runs through (the frozen processes stay frozen).
    log_in(host);
    const auto again = install(wizard_args());
    EXPECT_EQ(again.reply.payload, R"({"success":true,"downloaded":true})");
    if (freeze) host.thaw();
  }
};

TEST_F(HostGoesAway, KilledMidUpload) {
  run(false, 30s);
}

TEST_F(HostGoesAway, FrozenMidUpload) {
  run(true, 90s);
}

}  // namespace
}  // namespace kormal::testing
