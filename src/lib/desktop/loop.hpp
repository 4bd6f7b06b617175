// The desktop's event loop: what the client hands to it, and how another
// thread reaches the UI thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "lib/desktop/process.hpp"

namespace orvalis {

// What the client hands to the event loop.
struct LoopHandlers {
  // Runs once when the loop is ready (set-up).
  std::function<void()> ready;
  // A later launch handed over.
  std::function<void(const Activation&)> activated;
  // The loop is ending: runs once, while every window still exists.
  std::function<void()> exiting;
};

// The event loop and the one way into its thread.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs the event loop until an exit request or the closing of the last
  // window; returns the exit status. An error means the application could
  // not be built (no display, say) and the loop never ran.
  virtual std::expected<int, std::string> run(LoopHandlers handlers) = 0;
  virtual void request_exit() = 0;
  // The one way into the UI thread from another thread (any thread may call
  // it). The task is queued and runs on a later turn of the UI loop, never
  // inside this call; tasks still queued when the loop ends never run.
  virtual void post_to_ui(std::function<void()> task) = 0;
};

}  // namespace orvalis
