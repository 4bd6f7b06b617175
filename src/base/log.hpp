// The client's log: one file per user, rotated at 1 MiB with three old
// files kept, and the error output beside it. Lines are queued and written
// by a thread of the log's own, so that no caller ever waits for the disk;
// a log that cannot be written drops its lines and never stops the client.
// Every line carries its time. Lines name what happened, never a cookie, a
// password, a query string or a page's content: callers give them so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::log {

inline constexpr std::string_view kFileName = "orvalis.log";
inline constexpr std::size_t kMaxFileSize = 1024 * 1024;
inline constexpr std::size_t kOldFiles = 3;
// How many of the run's latest lines the log keeps in memory.
inline constexpr std::size_t kRecentLines = 50;

struct Options {
  // The folder of the file (made when missing); nothing for no file.
  std::optional<std::filesystem::path> folder;
  bool to_stderr = true;
  std::size_t max_file_size = kMaxFileSize;
};

// Opens the log (closing one that is open) for a run whose latest lines it
// keeps afresh. True when its file is open;
// false when there is none, the lines then go to the error output and to
// memory only.
bool open(const Options& options);

// Queues one line; line breaks in `text` become blanks. Before `open` and
// after `close`, the line goes straight to the error output.
void write(std::string_view text);

// Queues one line for the file alone, for what the caller has already told
// the error output in its own words.
void write_to_file(std::string_view text);

// The latest lines of this run, oldest first, each with its time as the
// file has it.
std::vector<std::string> recent();

// The folder given to `open`, if any.
std::optional<std::filesystem::path> folder();

// Writes out every queued line and closes the file; later lines go to the
// error output. For the end of the process.
void close();

}  // namespace orvalis::log
