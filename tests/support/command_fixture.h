#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/dispatch.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

namespace kormal::testing {

// Calls commands through the dispatcher as a page would, from one recording window whose
// resource folders lie in a fresh temporary folder, and plays the main loop until the reply.
class CommandTest : public ::testing::Test {
 protected:
  Delivery call(std::string name, Json args) {
    const std::size_t before = window->replies();
    api::dispatch_command({std::move(name), std::move(args), window, ++last_id});
    EXPECT_TRUE(drain_until(queue, [&] { return window->replies() > before; }));
    return window->deliveries().back();
  }

  // The text with which the call was rejected.
  std::string rejection(std::string name, Json args) {
    const Delivery reply = call(std::move(name), std::move(args));
    EXPECT_EQ(reply.kind, Delivery::rejected);
    return Json::parse(reply.payload).get<std::string>();
  }

  TempFolder base;
  TestApp app{base.path()};
  shell::MainQueue queue;
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>(app, queue);
  shell::CallId last_id = 0;
};

}  // namespace kormal::testing
