#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/main_queue.h"
#include "shell/resources.h"

namespace kormal::testing {

// An application whose resource folders lie in a folder of the test's choosing and whose windows
// are only recorded.
class TestApp : public shell::App {
 public:
  explicit TestApp(std::filesystem::path base = {}) : base_(std::move(base)) {}

  std::optional<std::filesystem::path> resource_path(std::string_view relative) const override {
    if (base_.empty()) return std::nullopt;
    return shell::resolve_resource(base_, relative);
  }

  std::expected<void, std::string> build_window(shell::WindowDescription description) override {
    std::lock_guard lock(mutex_);
    for (const auto& open : windows_)
      if (open.label == description.label)
        return std::unexpected("a window labelled " + description.label + " is open already");
    windows_.push_back(std::move(description));
    return {};
  }

  std::vector<shell::WindowDescription> windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }

 private:
  std::filesystem::path base_;
  mutable std::mutex mutex_;
  std::vector<shell::WindowDescription> windows_;
};

// What reached a recording window's page, in order of arrival on the "main thread" (the thread
// that drains the queue).
struct Delivery {
  enum Kind { event, resolved, rejected } kind;
  std::string name;  // event name
  shell::CallId call = 0;
  std::string payload;  // event payload or the reply's compact JSON
};

// A window that sends everything through a MainQueue, as the real shell does, and records what
// the queue delivers.
class RecordingWindow : public shell::Window {
 public:
  RecordingWindow(shell::App& app, shell::MainQueue& queue, std::string label = "main")
      : app_(app), queue_(queue), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  shell::App& app() const override { return app_; }

  void emit(std::string_view event, std::string payload) override {
    queue_.post([this, name = std::string(event), payload = std::move(payload)] {
      deliveries_.push_back({Delivery::event, name, 0, payload});
    });
  }
  void resolve(shell::CallId call, Json value) override {
    queue_.post([this, call, text = to_compact_json(value)] {
      deliveries_.push_back({Delivery::resolved, {}, call, text});
      ++replies_;
    });
  }
  void reject(shell::CallId call, Json value) override {
    queue_.post([this, call, text = to_compact_json(value)] {
      deliveries_.push_back({Delivery::rejected, {}, call, text});
      ++replies_;
    });
  }

  // Only from the draining thread.
  const std::vector<Delivery>& deliveries() const { return deliveries_; }
  std::size_t replies() const { return replies_; }

 private:
  shell::App& app_;
  shell::MainQueue& queue_;
  std::string label_;
  std::vector<Delivery> deliveries_;
  std::size_t replies_ = 0;
};

}  // namespace kormal::testing

#include <chrono>
#include <functional>
#include <thread>

namespace kormal::testing {

// Plays the main loop: drains `queue` until `done` holds or `limit` passes. Returns `done()`.
inline bool drain_until(shell::MainQueue& queue, const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (queue.drain() == 0) {
      if (std::chrono::steady_clock::now() > until) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace kormal::testing
