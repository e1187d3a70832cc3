#include "shell/task_runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace kormal::shell {
namespace {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) std::thread([this] { work(); }).detach();
    workers_ = workers;
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  std::size_t workers() const { return workers_; }

 private:
  [[noreturn]] void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      run(task);
    }
  }

  // Whatever a task lets escape ends that task alone: its worker goes on with the next one. The
  // report allocates nothing, so that it still gets out when memory has run out.
  static void run(const std::function<void()>& task) noexcept {
    try {
      task();
    } catch (const std::exception& error) {
      report(error.what());
    } catch (...) {
      report("an exception of unknown type");
    }
  }

  static void report(const char* what) noexcept {
    std::fputs("A task failed and was ended: ", stderr);
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::size_t workers_ = 0;
};

std::atomic<TaskRuntime*> g_runtime{nullptr};

TaskRuntime& runtime() {
  // Made once and never destroyed: its workers live until the process ends, and a destructor run
  // at exit would pull the queue from under them.
  static TaskRuntime* const instance =
      new TaskRuntime(std::max<std::size_t>(1, std::thread::hardware_concurrency()));
  g_runtime.store(instance, std::memory_order_release);
  return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) {
  runtime().push(std::move(task));
}

std::size_t task_runtime_workers() {
  const TaskRuntime* r = g_runtime.load(std::memory_order_acquire);
  return r ? r->workers() : 0;
}

}  // namespace kormal::shell
