// One running instance per user session: an exclusive lock on a file in the
// runtime folder (the kernel drops it when the process dies, however it dies)
// and a Unix socket beside it through which later launches hand over, read
// as the main loop turns.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/desktop/activation.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

class SingleInstance {
 public:
  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  // Becomes the running instance, or learns that one runs already.
  static std::expected<SingleInstance, std::string> acquire(const std::filesystem::path& folder,
                                                            const std::string& id);

  bool primary() const { return listen_fd_ >= 0; }
  // The running instance's listening socket (non-blocking); -1 otherwise.
  int listen_fd() const { return listen_fd_; }

  // A later launch: hands its working directory and arguments to the running
  // instance, retrying while that instance is still starting. False when it
  // cannot be reached within `patience`.
  bool hand_over(const Activation& activation,
                 std::chrono::milliseconds patience = std::chrono::seconds(5)) const;

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// What the running instance reads of one later launch's connection.
class HandoverReader {
 public:
  // The most a launch may hand over; the rest of a longer text is drained
  // and the text is not ours.
  static constexpr std::size_t kMaxText = 1 << 16;

  // Reads what the non-blocking socket `fd` holds now. True while more may
  // come (something was read, or nothing yet); false once the launch has
  // closed its end or the connection failed, and `text()` is then whole.
  bool read_some(int fd);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The guard the desktop hands the client: `guard`, handing a later launch's
// activation token (the launcher's, from the environment) along.
std::unique_ptr<InstanceGuard> session_guard(SingleInstance guard);

// Reads what each later launch hands over on the running instance's
// `listen_fd`, driven by the main loop (a slow or silent peer never blocks
// it), and gives it to `handed_over` on the UI thread.
void watch_handovers(int listen_fd, std::function<void(const Activation&)> handed_over);

}  // namespace orvalis::gtk
