#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "api/upload_progress.h"
#include "shell/app.h"

namespace kormal::api {

// How long an upload may go without moving a byte before it gives up.
inline constexpr std::chrono::milliseconds kTransferStall = std::chrono::seconds(60);

// Copies the package at `local` to `remote` on the host by SCP, with mode 0751, and reports its
// progress to `window` (see UploadProgress; `name` labels the lines). Gives nothing, or the error's
// display text.
//
// SESSION is held for the whole transfer. Exactly the size taken when the file was opened is
// announced and sent: a package that grows or shrinks meanwhile fails. The upload has succeeded
// only when the host's scp has confirmed that it wrote the whole file. A transfer that moves no
// byte for `stall` ends with an error.
std::expected<void, std::string> upload_savf(shell::Window& window,
                                             const std::filesystem::path& local,
                                             const std::string& remote, std::string_view name,
                                             std::chrono::milliseconds stall = kTransferStall);

// A write of a block that failed: the error's display text, and how many of the block's bytes the
// channel had taken before.
struct BlockWriteFailure {
  std::size_t taken = 0;
  std::string text;
};
// Fills `buffer` with up to `size` bytes of the package, fewer only at its end; or a failure text.
using ReadBlock =
    std::function<std::expected<std::size_t, std::string>(char* buffer, std::size_t size)>;
using WriteBlock = std::function<std::expected<void, BlockWriteFailure>(std::string_view block)>;

// The sending part of `upload_savf`: reads the package in blocks of many pieces, hands each block
// to `write` and emits to `window` the records of the pieces that it took, in order. The pieces
// that a failing write took whole were sent, and their records go out before the failure's.
// Stops at the end of the size that `progress` counts up to, or at a read that ends early. Gives
// the failure's text; empty when every read and write succeeded.
std::string send_blocks(shell::Window& window, UploadProgress& progress, const ReadBlock& read,
                        const WriteBlock& write);

}  // namespace kormal::api
