// The installer's shell, window and identity with a test handler in front of the command table:
// "probe_emit" {count} sends `count` events "probe" with payload {"n": i} from a task and then
// replies with the count; "probe_seen" replies with the names of every call that reached the
// handler. Everything else goes to the real dispatcher, except for the commands named by
// --reject=NAME, which are rejected with "NAME refused by the probe", and by --hold=NAME, which
// wait for "probe_release": {"value": V} resolves every held call with V, {"error": E} rejects
// them with E; it then replies with how many it released.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/dispatch.h"
#include "main/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/task_runtime.h"

int main(int argc, char** argv) {
  using namespace kormal;
  shell::RunOptions options;
  std::set<std::string, std::less<>> rejected;
  std::set<std::string, std::less<>> held_names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--automation") options.automation = true;
    if (arg.starts_with("--reject=")) rejected.emplace(arg.substr(9));
    if (arg.starts_with("--hold=")) held_names.emplace(arg.substr(7));
  }

  std::vector<std::string> seen;         // main thread only
  std::vector<shell::CommandCall> held;  // main thread only
  auto handler = [&](shell::CommandCall call) {
    if (call.name == "probe_seen") return call.resolve(Json(seen));
    seen.push_back(call.name);
    if (call.name == "probe_emit") {
      const int count = call.args.value("count", 0);
      shell::spawn_task([call = std::move(call), count] {
        for (int n = 0; n < count; ++n)
          call.window->emit("probe", R"({"n":)" + std::to_string(n) + "}");
        call.resolve(Json(count));
      });
      return;
    }
    if (call.name == "probe_release") {
      const bool reject = call.args.contains("error");
      const Json value = reject ? call.args["error"] : call.args.value("value", Json());
      for (const auto& waiting : held) reject ? waiting.reject(value) : waiting.resolve(value);
      call.resolve(Json(held.size()));
      held.clear();
      return;
    }
    if (rejected.contains(call.name)) return call.reject(Json(call.name + " refused by the probe"));
    if (held_names.contains(call.name)) return held.push_back(std::move(call));
    api::dispatch_command(std::move(call));
  };
  const auto status = shell::run_app(app_context(), handler, options);
  if (!status) {
    std::fprintf(stderr, "error while running the probe: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}
