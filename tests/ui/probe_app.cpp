// The installer's shell, window and identity with a test handler in front of the command table:
// "probe_emit" {count} sends `count` events "probe" with payload {"n": i} from a task and then
// replies with the count; "probe_seen" replies with the names of every call that reached the
// handler. Everything else goes to the real dispatcher.
#include <cstdio>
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
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;

  std::vector<std::string> seen;  // main thread only
  auto handler = [&seen](shell::CommandCall call) {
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
    api::dispatch_command(std::move(call));
  };
  const auto status = shell::run_app(app_context(), handler, options);
  if (!status) {
    std::fprintf(stderr, "error while running the probe: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}
