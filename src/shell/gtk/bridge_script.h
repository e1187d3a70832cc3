#pragma once

#include <string>
#include <string_view>

namespace kormal::shell {

// Name of the script message handler that carries page calls to the shell.
inline constexpr char kBridgeHandler[] = "kormal";
// The page-side function that takes a batch of replies and events: a JSON array text.
inline constexpr char kDeliverCall[] = "window.__kormalDeliver(batch)";

// The user script that puts `hostBridge` into pages of `origin`. `token` (hex digits) is known
// only to this script and the shell: a message without it did not come from the bridge.
std::string bridge_script(std::string_view origin, std::string_view token);

}  // namespace kormal::shell
