/*
 * Decides by a named mutex whether this launch is the first in its session, and passes later
 * launches to the first one as WM_COPYDATA. acquire opens the mutex in each launch but makes a
 * window only in the first, so an empty window_ marks a later one. hand_over finds that window by
 * class and title, sends the encoded activation and waits for window_procedure to answer. The
 * window holds a raw pointer to its SingleInstance, so the object must outlive it.
 */
#include "win32/instance.hpp"

#include <algorithm>
#include <thread>

#include "base/win32/text.hpp"

namespace orvalis::win32 {

namespace {

// Marks a WM_COPYDATA as a hand-over ("OrvH").
constexpr ULONG_PTR kHandOver = 0x4F727648;
// A hand-over is a working directory and a command line: far less than this.
constexpr std::size_t kMaxHandOver = 1 << 20;

ATOM register_class(WNDPROC procedure) {
  static const ATOM atom = register_window_class(kInstanceWindowClass, procedure);
  return atom;
}

}  // namespace

SingleInstance::SingleInstance(std::wstring id, UniqueHandle mutex, Receiver receiver, Ender ender)
    : id_(std::move(id)),
      mutex_(std::move(mutex)),
      receiver_(std::move(receiver)),
      ender_(std::move(ender)) {}

// Members go in reverse order of declaration: window_ first, while the callbacks its procedure
// uses and the mutex still exist.
SingleInstance::~SingleInstance() = default;

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    std::string_view id, Receiver receiver, Ender ender) {
  const auto name = widen(id);
  // Local\: the namespace of this logon session.
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
  if (!mutex) return std::unexpected("mutex: " + error_text(::GetLastError()));
  // CreateMutexW also succeeds for a name that exists and tells so only through the last error,
  // which must be read before another call replaces it.
  const bool another_runs = ::GetLastError() == ERROR_ALREADY_EXISTS;
  std::unique_ptr<SingleInstance> instance(
      new SingleInstance(name, std::move(mutex), std::move(receiver), std::move(ender)));
  if (another_runs) return instance;

  if (!register_class(window_procedure)) {
    return std::unexpected("window class: " + error_text(::GetLastError()));
  }
  HWND window = ::CreateWindowExW(0, kInstanceWindowClass, name.c_str(), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window) return std::unexpected("window: " + error_text(::GetLastError()));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(instance.get()));
  instance->window_.reset(window);
  return instance;
}

LRESULT CALLBACK SingleInstance::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_COPYDATA) {
    auto* self = reinterpret_cast<SingleInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    // Other programs can send WM_COPYDATA too, so the mark and the size are checked before the
    // bytes are decoded.
    if (!self || !data || data->dwData != kHandOver || data->cbData > kMaxHandOver) return FALSE;
    auto activation = decode_activation({static_cast<const char*>(data->lpData), data->cbData});
    if (!activation) return FALSE;
    if (self->receiver_) self->receiver_(std::move(*activation));
    return TRUE;
  }
  if (message == WM_CLOSE) {
    // Asked to end: the window stays (later launches still find it) until
    // the client has ended in order.
    auto* self = reinterpret_cast<SingleInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->ender_) self->ender_();
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

bool SingleInstance::hand_over(const Activation& activation) {
  return hand_over(activation, std::chrono::seconds(5));
}

bool SingleInstance::hand_over(const Activation& activation, std::chrono::milliseconds patience) {
  const auto text = encode_activation(activation);
  COPYDATASTRUCT data{};
  data.dwData = kHandOver;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = const_cast<char*>(text.data());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    HWND running = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, id_.c_str());
    if (running) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(running, &process);
      ::AllowSetForegroundWindow(process);
      // The send may take what remains of the patience, but at least 100 ms: 1.2 s into 5 s it
      // gets 3800 ms, and a last try begun 30 ms past the deadline gets 100, not a negative number
      // turned into a huge UINT.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      DWORD_PTR answer = FALSE;
      if (::SendMessageTimeoutW(
              running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
              static_cast<UINT>(std::max<long long>(left.count(), 100)), &answer)) {
        // An answer ends the wait even when it is a refusal; only a missing window or a send that
        // failed or timed out is tried again.
        return answer == TRUE;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace orvalis::win32
