/*
 * Tests how the package save file and the newest job log are found in the folders beside the
 * executable, plus the path and URL helpers. find_package scans bin/ for regular files whose
 * extension is exactly lower-case savf, keeping the one with the newest modification time and, on
 * a tie, the first listed. get_savf_name, get_savf_version and get_version report from that
 * choice. get_joblog_url scans log/ for .pdf files the same way, but compares whole seconds, and
 * returns a file URL with the name. Missing folders, or an app with no folder, give empty strings
 * rather than errors.
 */
#include "api/resource_files.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_folder.h"
#include "support/test_app.h"

namespace kormal::api {
namespace {

using testing::set_mtime;
using testing::TempFolder;
using testing::TestApp;

// The file names of a folder in the order in which the system lists them.
std::vector<std::string> listing(const std::filesystem::path& folder) {
  // Left unsorted on purpose: tie cases expect the entry the scan meets first, so the test must
  // see the same order the system gives.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// A trailing slash adds no empty component, so "bin/" resolves like "bin". The executable folder
// is checked by finding the test binary itself in it.
TEST(ResourceFiles, ResolverAppendsComponentByComponent) {
  const std::filesystem::path base = "/opt/kormal";
  EXPECT_EQ(shell::resolve_resource(base, "bin"), "/opt/kormal/bin");
  EXPECT_EQ(shell::resolve_resource(base, "bin/README.md"), "/opt/kormal/bin/README.md");
  EXPECT_EQ(shell::resolve_resource(base, "bin/"), "/opt/kormal/bin");
  EXPECT_EQ(shell::resolve_resource(base, "log"), "/opt/kormal/log");
  const auto folder = shell::executable_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(std::filesystem::exists(*folder / "kormal_unit_tests"));
}

// The version is the text after the last hyphen with the .savf ending removed; both endings go in
// the doubled case. With no hyphen the whole stem is returned. extension_of returns the text after
// the last dot, keeps its case, and returns nothing for a leading-dot name or a name without a
// dot.
TEST(ResourceFiles, PackageVersionRule) {
  struct Case {
    const char* name;
    const char* version;
  };
  const Case cases[] = {
      {"pkg-2.1.214.savf", "2.1.214"},
      {"pkg-1.0.savf.savf", "1.0"},
      {"a-b-c-3.2.savf", "3.2"},
      {"package.savf", "package"},
      {"kormal-2.1.214.x.savf", "2.1.214.x"},
  };
  for (const auto& c : cases) EXPECT_EQ(savf_version_of(c.name), c.version) << c.name;
  EXPECT_EQ(extension_of("a.b.savf"), "savf");
  EXPECT_EQ(extension_of(".savf"), "");
  EXPECT_EQ(extension_of("README"), "");
  EXPECT_EQ(extension_of("x.SAVF"), "SAVF");
}

// Both missing and empty folders give empty strings, and an app without a folder gives empty
// results too, not a failure.
TEST(ResourceFiles, EmptyOrMissingFoldersGiveEmptyResults) {
  TempFolder base;
  TestApp app(base.path());
  EXPECT_EQ(get_savf_name(app), "");
  EXPECT_EQ(get_version(app), "");
  EXPECT_EQ(get_joblog_url(app), std::make_pair(std::string(), std::string()));
  std::filesystem::create_directories(base.path() / "bin");
  std::filesystem::create_directories(base.path() / "log");
  EXPECT_EQ(get_savf_name(app), "");
  EXPECT_EQ(get_joblog_url(app).first, "");
  TestApp nowhere;  // the folder of the executable could not be determined
  EXPECT_EQ(get_version(nowhere), "");
  EXPECT_EQ(get_joblog_url(nowhere).second, "");
}

// None of these count: the upper-case extension, a name that is only ".savf", a name without a
// dot, and a folder, so the folder's newer time below is ignored.
TEST(ResourceFiles, OnlyRegularFilesWithTheExactExtensionCount) {
  TempFolder base;
  TestApp app(base.path());
  base.write("bin/pkg-1.0.SAVF");
  base.write("bin/.savf");
  base.write("bin/README.md", "# notes");
  base.write("bin/savf");
  std::filesystem::create_directories(base.path() / "bin/old-9.9.savf");
  EXPECT_EQ(get_savf_name(app), "");
  EXPECT_EQ(get_savf_version(app), "");

  // The real package wins although the folder named like a package is newer.
  const auto real = base.write("bin/kormal-2.1.214.savf");
  set_mtime(real, 1'700'000'000);
  set_mtime(base.path() / "bin/old-9.9.savf", 1'800'000'000);  // newer, but a folder
  EXPECT_EQ(get_savf_name(app), "kormal-2.1.214.savf");
  EXPECT_EQ(get_version(app), "2.1.214");

  // A link counts as the kind of its target.
  std::filesystem::create_symlink(real, base.path() / "bin/link-3.0.savf");
  std::filesystem::create_symlink(base.path() / "bin/old-9.9.savf",
                                  base.path() / "bin/dir-4.0.savf");
  set_mtime(real, 1'750'000'000);
  std::string first;
  for (const auto& name : listing(base.path() / "bin"))
    if (name == "kormal-2.1.214.savf" || name == "link-3.0.savf") {
      first = name;
      break;
    }
  EXPECT_EQ(get_savf_name(app), first);
}

// The third argument separates times within the same second: 500 beats 400, so packages are
// compared below whole seconds. The oddly quoted name is older and never chosen.
TEST(ResourceFiles, NameAndVersionComeFromTheNewestPackage) {
  TempFolder base;
  TestApp app(base.path());
  set_mtime(base.write("bin/kormal-2.1.214.savf"), 1'700'000'000, 500);
  set_mtime(base.write("bin/kormal-2.1.213.savf"), 1'700'000'000, 400);
  set_mtime(base.write("bin/kor\"mal-2.1.\"9.savf"), 1'600'000'000);
  const PackageFile package = find_package(app);
  EXPECT_EQ(package.name, "kormal-2.1.214.savf");
  EXPECT_EQ(package.version, "2.1.214");
  EXPECT_EQ(get_savf_name(app), package.name);
  EXPECT_EQ(get_savf_version(app), package.version);
}

// All four share one time, so the first listed is chosen, and its version follows savf_version_of.
TEST(ResourceFiles, EqualTimesKeepTheFirstListed) {
  TempFolder base;
  TestApp app(base.path());
  for (const char* name : {"a-1.savf", "b-2.savf", "c-3.savf", "d-4.savf"})
    set_mtime(base.write(std::string("bin/") + name), 1'700'000'000, 123);
  const auto first = listing(base.path() / "bin").front();
  EXPECT_EQ(get_savf_name(app), first);
  EXPECT_EQ(get_version(app), savf_version_of(first));
}

// The upper-case .PDF file and the folder are both newer but excluded, leaving the log stamped 100
// seconds after the other. The URL check assumes temporary folders live under /tmp.
TEST(ResourceFiles, NewestJobLogBySecond) {
  TempFolder base;
  TestApp app(base.path());
  set_mtime(base.write("log/joblog-20261212-100000.pdf"), 1'700'000'000);
  set_mtime(base.write("log/joblog-20261212-110000.pdf"), 1'700'000'100);
  set_mtime(base.write("log/newer.PDF"), 1'800'000'000);
  std::filesystem::create_directories(base.path() / "log/folder.pdf");
  set_mtime(base.path() / "log/folder.pdf", 1'800'000'000);
  auto [url, name] = get_joblog_url(app);
  EXPECT_EQ(name, "joblog-20261212-110000.pdf");
  EXPECT_EQ(url, file_url(base.path() / "log" / name));
  EXPECT_TRUE(url.starts_with("file:///tmp/")) << url;

  // Within one second the first listed stays, whatever the fractions say.
  set_mtime(base.write("log/x1.pdf"), 1'900'000'000, 100);
  set_mtime(base.write("log/x2.pdf"), 1'900'000'000, 900'000'000);
  std::string first;
  for (const auto& n : listing(base.path() / "log"))
    if (n == "x1.pdf" || n == "x2.pdf") {
      first = n;
      break;
    }
  EXPECT_EQ(get_joblog_url(app).second, first);
}

// file_url keeps slashes and percent-encodes the space, the #, the ?, and each byte of non-ASCII
// text. to_backslash_path swaps each slash for a backslash and leaves text without slashes, or
// empty text, unchanged.
TEST(ResourceFiles, FileUrlsAndBackslashes) {
  EXPECT_EQ(file_url("/opt/kormal/log/joblog-1.pdf"), "file:///opt/kormal/log/joblog-1.pdf");
  EXPECT_EQ(file_url("/a b/ø#?.pdf"), "file:///a%20b/%C3%B8%23%3F.pdf");
  EXPECT_EQ(to_backslash_path("/tmp"), "\\tmp");
  EXPECT_EQ(to_backslash_path("/tmp/a/b.savf"), "\\tmp\\a\\b.savf");
  EXPECT_EQ(to_backslash_path("plain"), "plain");
  EXPECT_EQ(to_backslash_path(""), "");
}

}  // namespace
}  // namespace kormal::api
