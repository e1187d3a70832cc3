#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace kormal::api
