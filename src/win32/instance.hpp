// One running instance per user logon: a named mutex in the session's own
// namespace (the system drops it when the process dies, however it dies)
// and, in the running instance, a message-only window through which later
// launches hand over their working directory and arguments. The same window
// takes a request to end (WM_CLOSE, as the setup program sends it before it
// replaces or removes the program): the client then ends as its menu's quit
// ends it, its files written.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/win32/handles.hpp"
#include "lib/desktop/activation.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

// The class of the running instance's window, whose title is the identifier.
inline constexpr wchar_t kInstanceWindowClass[] = L"Orvalis.SingleInstance";

class SingleInstance final : public InstanceGuard {
 public:
  using Receiver = std::function<void(Activation)>;
  using Ender = std::function<void()>;

  // Becomes the running instance, or learns that one runs already. The
  // running instance hears of later launches through `receiver`, on the
  // calling thread, while that thread handles its window messages; a
  // request to end reaches `ender` the same way.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(std::string_view id,
                                                                             Receiver receiver,
                                                                             Ender ender = {});
  ~SingleInstance() override;

  bool primary() const override { return static_cast<bool>(window_); }
  // Hands over to the running instance, waiting while it is still starting
  // (its window not made yet, or its loop not running yet). Lets it take
  // the foreground, which this launch holds as the one the user started.
  bool hand_over(const Activation& activation) override;
  bool hand_over(const Activation& activation, std::chrono::milliseconds patience);

 private:
  SingleInstance(std::wstring id, UniqueHandle mutex, Receiver receiver, Ender ender);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  std::wstring id_;
  UniqueHandle mutex_;
  Receiver receiver_;
  Ender ender_;
  UniqueWindow window_;
};

}  // namespace orvalis::win32
