#include <cstdio>
#include <string_view>

#include "api/dispatch.h"
#include "main/app_context.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  kormal::shell::RunOptions options;
  // The program takes no arguments of its own; "--automation" is the tests' switch that lets
  // WebKitWebDriver drive it.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;

  const auto status =
      kormal::shell::run_app(kormal::app_context(), kormal::api::dispatch_command, options);
  if (!status) {
    std::fprintf(stderr, "error while running the Kormal application: %s\n",
                 status.error().c_str());
    return 1;
  }
  return *status;
}
