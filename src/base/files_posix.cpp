// The file module on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/files.hpp"

namespace orvalis {

namespace {

// Owns one descriptor and closes it on whichever return is taken. A negative value means none, so
// a failed open can be wrapped first and tested through get().
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A write may take just part of the data, so the part taken is cut from the front until nothing is
// left: 10000 bytes of which 4096 went leave 5904. Empty data succeeds without a write.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_file_bounded(const std::filesystem::path& file,
                                             std::size_t max_bytes) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // Asked of the open descriptor, not the path, so the file checked is the file read even if
  // another is renamed over it meanwhile.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return std::nullopt;  // grew while we read
  }
  return text;
}

bool is_temporary_name(const std::string& file_name, const std::string& name) {
  // mkostemp's six characters are letters and digits.
  const auto prefix = "." + file_name + ".";
  // For settings.json the prefix has 15 characters, so a name must have exactly 21 to pass.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (auto c : std::string_view(name).substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  const auto replaceable = replaceable_file(path);
  if (!replaceable) return false;
  const auto& file = *replaceable;
  std::error_code error;
  const auto folder = file.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return false;

  std::string name(1, '.');
  name += file.filename().string();
  name += ".XXXXXX";
  std::string temp = (folder / name).string();
  // mkostemp writes the name it chose into temp, which is what the rename and the unlink then use.
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  const bool written = write_all(fd.get(), contents) && ::fsync(fd.get()) == 0;
  // Closed by hand so that its result counts; release keeps the destructor from closing it a
  // second time.
  const bool closed = ::close(fd.release()) == 0;
  // The rename comes after the data is synced and closed; on a failure up to here the old file is
  // untouched and the temporary one goes.
  if (!written || !closed || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool remove_file(const std::filesystem::path& file, std::string* reason) {
  if (::unlink(file.c_str()) == 0) return true;
  if (reason) *reason = std::strerror(errno);
  return false;
}

}  // namespace orvalis
