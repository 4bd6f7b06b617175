#include "base/log.hpp"

// spdlog without a library of its own, over fmt without one: the same
// headers build for every target, the Windows one included.
#define SPDLOG_FMT_EXTERNAL
#define FMT_HEADER_ONLY
#ifdef _WIN32
#define SPDLOG_WCHAR_FILENAMES
#endif
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

namespace orvalis::log {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFilePattern = "%Y-%m-%d %H:%M:%S.%e %z %v";
constexpr const char* kErrorOutputPattern = "Orvalis: %v";
// Lines waiting for the writer; past that, the oldest waiting line gives way.
constexpr std::size_t kQueueLength = 4096;
// Lines for the file alone go at a level below the error output's.
constexpr auto kEveryWhere = spdlog::level::info;
constexpr auto kFileOnly = spdlog::level::debug;

struct Log {
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
};

std::mutex log_mutex;
std::shared_ptr<Log> current;         // under log_mutex
std::optional<fs::path> open_folder;  // under log_mutex

std::mutex recent_mutex;
std::deque<std::string> recent_lines;  // under recent_mutex
spdlog::pattern_formatter recent_formatter(kFilePattern, spdlog::pattern_time_type::local, "");

std::atomic<bool> failure_told = false;

void tell_failure(const std::string& what) {
  if (failure_told.exchange(true)) return;
  std::fprintf(stderr, "Orvalis: o registro não pode ser gravado (%s)\n", what.c_str());
}

std::string one_line(std::string_view text) {
  std::string line(text);
  for (auto& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void remember(const spdlog::details::log_msg& message) {
  std::lock_guard lock(recent_mutex);
  spdlog::memory_buf_t formatted;
  recent_formatter.format(message, formatted);
  std::string line(formatted.data(), formatted.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  recent_lines.push_back(std::move(line));
  while (recent_lines.size() > kRecentLines) recent_lines.pop_front();
}

std::shared_ptr<Log> take() {
  std::lock_guard lock(log_mutex);
  return current;
}

}  // namespace

bool open(const Options& options) {
  close();
  {
    std::lock_guard lock(recent_mutex);
    recent_lines.clear();
  }
  failure_told = false;
  std::vector<spdlog::sink_ptr> sinks;
  bool file_open = false;
  if (options.folder) {
    try {
      std::error_code error;
      fs::create_directories(*options.folder, error);
      const auto file = *options.folder / fs::path(kFileName);
      auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          file.native(), options.max_file_size, kOldFiles);
      sink->set_pattern(kFilePattern);
      sinks.push_back(std::move(sink));
      file_open = true;
    } catch (const std::exception& e) {
      tell_failure(e.what());
    }
  }
  if (options.to_stderr) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_pattern(kErrorOutputPattern);
    sink->set_level(kEveryWhere);
    sinks.push_back(std::move(sink));
  }
  auto log = std::make_shared<Log>();
  try {
    log->pool = std::make_shared<spdlog::details::thread_pool>(kQueueLength, 1);
    log->logger =
        std::make_shared<spdlog::async_logger>("orvalis", sinks.begin(), sinks.end(), log->pool,
                                               spdlog::async_overflow_policy::overrun_oldest);
  } catch (const std::exception& e) {
    tell_failure(e.what());
    return false;
  }
  // A line the file refuses (a full disk, a rotation that cannot rename)
  // is dropped; the first such failure is told on the error output.
  log->logger->set_error_handler([](const std::string& what) { tell_failure(what); });
  log->logger->set_level(kFileOnly);
  // Each line reaches the file as the writer takes it, so that the file is
  // whole while the client runs, and after a crash.
  log->logger->flush_on(kFileOnly);
  std::lock_guard lock(log_mutex);
  current = std::move(log);
  open_folder = options.folder;
  return file_open;
}

namespace {

void queue(std::string_view text, spdlog::level::level_enum level) {
  const auto line = one_line(text);
  const spdlog::details::log_msg message(spdlog::log_clock::now(), spdlog::source_loc{}, "", level,
                                         line);
  remember(message);
  const auto log = take();
  if (!log) {
    if (level == kEveryWhere) std::fprintf(stderr, "Orvalis: %s\n", line.c_str());
    return;
  }
  try {
    log->logger->log(message.time, message.source, message.level, message.payload);
  } catch (const std::exception& e) {
    tell_failure(e.what());
  }
}

}  // namespace

void write(std::string_view text) { queue(text, kEveryWhere); }

void write_to_file(std::string_view text) { queue(text, kFileOnly); }

std::vector<std::string> recent() {
  std::lock_guard lock(recent_mutex);
  return {recent_lines.begin(), recent_lines.end()};
}

std::optional<fs::path> folder() {
  std::lock_guard lock(log_mutex);
  return open_folder;
}

void close() {
  std::shared_ptr<Log> log;
  {
    std::lock_guard lock(log_mutex);
    log = std::exchange(current, nullptr);
  }
  if (!log) return;
  try {
    // The pool's end waits for its thread, which writes every queued line
    // first; the logger goes before it, as it holds the pool too.
    log->logger->flush();
    log->logger.reset();
    log->pool.reset();
  } catch (const std::exception& e) {
    tell_failure(e.what());
  }
}

}  // namespace orvalis::log
