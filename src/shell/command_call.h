#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "shell/app.h"

namespace kormal::shell {

// One page call as the shell hands it to the invoke handler.
struct CommandCall {
  std::string name;
  Json args;
  std::shared_ptr<Window> window;
  CallId id = 0;

  App& app() const { return window->app(); }
  void resolve(Json value) const {
    window->resolve(id, std::move(value));
    replied = true;
  }
  void reject(Json value) const {
    window->reject(id, std::move(value));
    replied = true;
  }

  // Whether a reply has been handed to the window: a handler that fails after it must not answer a
  // second time. Read and set by the one thread that runs the handler.
  mutable bool replied = false;
};

using InvokeHandler = std::function<void(CommandCall)>;

}  // namespace kormal::shell
