#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace kormal::api {

// The file that a job log fills before it takes its name. It has no name while it fills (opened
// with O_TMPFILE in the job log's folder), so that a download cut short by the program's end leaves
// nothing behind; only the complete file is named, with a temporary name beside the job log, and
// renamed onto it. Where the folder's file system has no such files, it is a named file from the
// start. Its lock (flock) is held from its opening until it is in place, so that the sweep of
// another instance of the program never takes it for a leftover. Dropped before `put_in_place`,
// it is gone.
class TemporaryFile {
 public:
  // Gives the errno when the file cannot be made (the folder is missing, for instance).
  static std::expected<TemporaryFile, int> beside(const std::filesystem::path& local);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  std::expected<void, int> write(const char* data, std::size_t size);
  // Mode 0644, a name beside `local`, then the rename onto it; the errno of the first step that
  // fails, and then `local` stays as it was.
  std::expected<void, int> put_in_place(const std::filesystem::path& local);

 private:
  TemporaryFile(std::string name, int fd);
  int give_name(const std::filesystem::path& local);

  std::string name_;  // empty while the file has none
  int fd_;
};

// Removes from `folder` what downloads that the program's end cut short left there: regular files
// (never symbolic links) named by the temporary pattern ".joblog-YYYYMMDD-HHMMSS.pdf.XXXXXX" whose
// lock no running download holds. Any other file stays. What cannot be removed stays too, silently:
// a leftover costs disk, never a download.
void remove_leftovers(const std::filesystem::path& folder);

}  // namespace kormal::api
