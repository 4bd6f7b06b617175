/*
 * Keeps a JSON object in memory and mirrors it to one file. Each of get, set and write takes the
 * mutex and then calls load_once, so whichever comes first triggers the single read. Reading
 * refuses files that are oversized, deeply nested or ambiguous, and the store then starts empty.
 * Writing encodes all members and swaps the result in through a temporary file and a rename, so a
 * reader sees the old text or the new, not a mixture.
 */
#include "lib/settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvalis {

namespace {

// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr off_t kMaxFileBytes = 1 << 20;
// Deeper nesting is refused before parsing, so that no later encoding of a
// kept member can recurse without bound.
constexpr int kMaxDepth = 64;

// Sole owner of a descriptor, closed on every return path; a copy would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor skips a descriptor the caller has taken over.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Brackets inside strings do not count, so {"a":"[["} has depth 1; tracking escapes keeps \" from
// ending a string early. Level 64 passes and level 65 fails.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Counts object members at every level, through arrays as well: {"a":[{"b":1}]} gives 2.
std::size_t count_members(const nlohmann::json& value) {
  std::size_t count = value.is_object() ? value.size() : 0;
  if (value.is_structured()) {
    for (const auto& item : value) count += count_members(item);
  }
  return count;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data: if 4096 of 10000 bytes went out, the next round
    // offers the remaining 5904.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

SettingsStore::SettingsStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::optional<nlohmann::json> SettingsStore::read_file(const std::filesystem::path& file) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) {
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
    // The file can grow after fstat, so the limit is checked again on what was really read.
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) return std::nullopt;
  }
  // JSON text carries no byte order mark.
  if (text.starts_with("\xEF\xBB\xBF") || !nesting_within_limit(text)) return std::nullopt;
  // A name given twice in one object makes the file ambiguous: refuse it
  // rather than guess which value was meant.
  std::size_t names = 0;
  auto json = nlohmann::json::parse(
      text,
      [&names](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::key) ++names;
        return true;
      },
      /*allow_exceptions=*/false);
  // {"a":1,"a":2} raises two key events but leaves one member, so 1 != 2 and the file is refused.
  if (json.is_discarded() || !json.is_object() || count_members(json) != names) {
    return std::nullopt;
  }
  return json;
}

void SettingsStore::load_once() {
  if (loaded_) return;
  // Set before the read, so a missing or refused file is not tried again.
  loaded_ = true;
  if (!file_) return;
  if (auto json = read_file(*file_)) members_ = std::move(*json);
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  load_once();
  const auto it = members_.find(key);
  if (it == members_.end()) return std::nullopt;
  return *it;
}

void SettingsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  // Loading must come first: a later load would replace members_ and lose this value.
  load_once();
  members_[key] = std::move(value);
}

bool SettingsStore::write() {
  std::lock_guard lock(mutex_);
  load_once();
  if (!file_) return false;
  return replace_file_atomically(*file_, encode(members_));
}

std::string SettingsStore::encode(const nlohmann::json& object) {
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool replace_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  std::error_code error;
  const auto folder = file.parent_path();
  std::filesystem::create_directories(folder, error);
  if (error) return false;

  std::string name(1, '.');
  name += file.filename().string();
  name += ".XXXXXX";
  // The temporary file sits in the target's folder because rename cannot cross file systems;
  // mkostemp fills in the X's in place.
  std::string temp = (folder / name).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  // The data is synced before the rename, so the final name does not come to point at text that
  // has not reached the disk.
  const bool written = write_all(fd.get(), contents) && ::fsync(fd.get()) == 0;
  const bool closed = ::close(fd.release()) == 0;
  if (!written || !closed || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored, since the new file is already in place.
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace orvalis
