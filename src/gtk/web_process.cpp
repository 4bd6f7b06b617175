#include "gtk/web_process.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace orvalis::gtk {

namespace {

// Where the engine looks for bubblewrap: a fixed path of its build.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// Why the sandbox cannot be made here, or nothing when it can: bubblewrap
// is run with the namespaces the engine asks it for.
std::optional<std::string> sandbox_problem() {
  if (::access(kBubblewrap, X_OK) != 0) {
    return std::string(kBubblewrap) + " não está disponível";
  }
  const char* argv[] = {kBubblewrap,
                        "--unshare-pid",
                        "--unshare-ipc",
                        "--unshare-uts",
                        "--unshare-net",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "--proc",
                        "/proc",
                        "--dev",
                        "/dev",
                        "true",
                        nullptr};
  gchar* error_text = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(
      nullptr, const_cast<gchar**>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
      nullptr, nullptr, &error_text, &status, &error);
  std::optional<std::string> problem;
  if (!ran) {
    problem = std::string(kBubblewrap) + " não pôde ser executado: " + error->message;
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string text = error_text ? g_strstrip(error_text) : "";
    problem = std::string(kBubblewrap) + " falhou" + (text.empty() ? "" : ": " + text);
  }
  g_free(error_text);
  return problem;
}

std::once_flag check_started;
std::shared_future<std::optional<std::string>> check;

}  // namespace

WebKitMemoryPressureSettings* web_process_memory_settings() {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const auto pages = ::sysconf(_SC_PHYS_PAGES);
  const auto page_size = ::sysconf(_SC_PAGE_SIZE);
  const std::uint64_t total =
      pages > 0 && page_size > 0 ? std::uint64_t(pages) * std::uint64_t(page_size) : 0;
  const auto limit = std::clamp<std::uint64_t>(total / 8 / kMiB, 2048, 4096);
  auto* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(limit));
  // The strict threshold first: each must stay above the conservative one.
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  // Each look reads the process's whole memory map: every second, that was
  // 0.2 % of a core, an eighth of what the idle client takes. Every five seconds, a page that grows
  // as fast as a runaway one does (100 MiB a second) passes the limit by
  // half a GiB at most.
  webkit_memory_pressure_settings_set_poll_interval(settings, 5.0);
  return settings;
}

void start_sandbox_check() {
  std::call_once(check_started,
                 [] { check = std::async(std::launch::async, sandbox_problem).share(); });
}

bool sandbox_usable(bool tell) {
  start_sandbox_check();
  static std::once_flag logged;
  const auto& problem = check.get();
  if (!problem) return true;
  if (!tell) return false;
  std::call_once(logged, [&] {
    log::write("a área isolada do conteúdo web não pode ser criada nesta máquina (" + *problem +
               "); o conteúdo web roda sem ela");
  });
  return false;
}

}  // namespace orvalis::gtk
