/*
 * Keeps one instance per id and runtime folder, and carries later launches' activations to it.
 * acquire() takes the file lock first and only then replaces the socket file, so the holder of the
 * lock is the one that listens. A launch that finds the lock taken gets an object without
 * descriptors, whose hand_over() connects to the socket, writes one encoded activation and closes.
 * On the listening side, watch_handovers() accepts each connection from the main loop and collects
 * its text until the peer closes, which marks the end of the message.
 */
#include "gtk/instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace orvalis::gtk {

namespace {

// Reads errno, so it has to run before any call that may change it; acquire() saves errno or
// builds the message before it closes descriptors.
std::string error_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// False when the path and its terminating NUL do not fit in sun_path: with 108 bytes there, as on
// Linux, 107 characters pass and 108 are refused rather than cut short.
bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  const auto text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send() may take only part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a peer that has closed into an error return instead of a SIGPIPE that would end the
    // process.
    const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The source is left with -1 in both descriptors, so its destructor neither closes them nor
// unlinks the socket file now owned by the new object.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

// The socket file goes before the lock is released. In the other order, a new instance could take
// the lock and bind its own socket, and this unlink would then remove that one.
SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<SingleInstance, std::string> SingleInstance::acquire(
    const std::filesystem::path& folder, const std::string& id) {
  std::error_code error;
  // The error is not examined here: if the folder is still missing, open() below fails and reports
  // it.
  std::filesystem::create_directories(folder, error);
  const auto lock_path = folder / (id + ".lock");
  const auto socket_path = folder / (id + ".sock");
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return std::unexpected("runtime folder path too long");

  // Close-on-exec, so that programs this one starts never hold the lock.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(error_text("lock file"));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int lock_errno = errno;
    ::close(lock_fd);
    if (lock_errno != EWOULDBLOCK) {
      errno = lock_errno;
      return std::unexpected(error_text("lock"));
    }
    // Both descriptors are -1, so primary() is false and the destructor does nothing; the path is
    // kept for hand_over().
    return SingleInstance(-1, -1, socket_path);  // another instance runs
  }

  // The lock is ours, so any socket file left here belongs to a dead instance.
  ::unlink(socket_path.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) {
    ::close(lock_fd);
    return std::unexpected(error_text("socket"));
  }
  // bind() creates the socket file with the permissions the umask leaves, here the owner's alone.
  // The umask belongs to the whole process, so it is put back straight after.
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd, 8) != 0) {
    const auto message = error_text("listen");
    ::close(listen_fd);
    ::close(lock_fd);
    return std::unexpected(message);
  }
  return SingleInstance(lock_fd, listen_fd, socket_path);
}

// Each try uses a new socket, and any connect failure is retried after 50 ms until the deadline,
// about 100 tries with the default five seconds. The deadline is checked after a try, so even a
// patience of zero makes one. Once connected, a failed send is final.
bool SingleInstance::hand_over(const Activation& activation,
                               std::chrono::milliseconds patience) const {
  sockaddr_un address{};
  if (!fill_address(socket_path_, address)) return false;
  const auto message = encode_activation(activation);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const bool sent = send_all(fd, message);
      ::close(fd);
      return sent;
    }
    ::close(fd);
    // The running instance may hold the lock but not listen yet.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool HandoverReader::read_some(int fd) {
  char buffer[4096];
  const auto n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (n == 0) return false;
  // A chunk is added whole while the text is below the limit, so the text can pass it by up to
  // 4095 bytes: 65535 held plus 4096 read gives 69631. Later chunks are read and dropped, and a
  // size of kMaxText or more is how the caller recognises a text that is too long.
  if (text_.size() < kMaxText) text_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

namespace {

// The single-instance guard of a Linux session: the lock and socket of
// SingleInstance.
class SessionGuard final : public InstanceGuard {
 public:
  explicit SessionGuard(SingleInstance guard) : guard_(std::move(guard)) {}
  bool primary() const override { return guard_.primary(); }
  // The launcher's token goes along: the running instance needs it to take
  // focus on Wayland (xdg-activation), and X11 launchers give a startup id.
  bool hand_over(const Activation& activation) override {
    auto handed = activation;
    // The first variable that is set and not empty wins; with neither, the token already in the
    // activation stays.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const char* token = g_getenv(name);
      if (token && *token) {
        handed.token = token;
        break;
      }
    }
    return guard_.hand_over(handed);
  }

 private:
  SingleInstance guard_;
};

// A later launch connected: read what it hands over, then tell the client.
// Reading is driven by the main loop, so a slow or silent peer never blocks
// it.
struct Handover {
  std::function<void(const Activation&)> handed_over;
  HandoverReader reader;
};

// Called each time the connection has something to report, until read_some() says it has ended or
// only an error is signalled. It then closes the descriptor, delivers the result and frees the
// Handover. A text that is too long or does not decode still calls handed_over, with an empty
// Activation.
gboolean on_handover_readable(gint fd, GIOCondition condition, gpointer data) {
  auto* handover = static_cast<Handover*>(data);
  // A hang-up can come with data still unread, so it is read like input until read() returns 0.
  if ((condition & (G_IO_IN | G_IO_HUP)) && handover->reader.read_some(fd)) {
    return G_SOURCE_CONTINUE;
  }
  ::close(fd);
  const auto text = handover->reader.text();
  const auto activation = text.size() < HandoverReader::kMaxText
                              ? decode_activation(text).value_or(Activation{})
                              : Activation{};
  handover->handed_over(activation);
  delete handover;
  return G_SOURCE_REMOVE;
}

gboolean on_handover(gint fd, GIOCondition, gpointer data) {
  // One connection is taken per call; others still queued keep the descriptor readable and bring
  // the main loop back here. A failed accept leaves the watch running.
  const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection >= 0) {
    g_unix_fd_add(connection, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  on_handover_readable,
                  new Handover{*static_cast<std::function<void(const Activation&)>*>(data), {}});
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::unique_ptr<InstanceGuard> session_guard(SingleInstance guard) {
  return std::make_unique<SessionGuard>(std::move(guard));
}

void watch_handovers(int listen_fd, std::function<void(const Activation&)> handed_over) {
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, listen_fd, G_IO_IN, on_handover,
      new std::function<void(const Activation&)>(std::move(handed_over)),
      [](gpointer data) { delete static_cast<std::function<void(const Activation&)>*>(data); });
}

}  // namespace orvalis::gtk
