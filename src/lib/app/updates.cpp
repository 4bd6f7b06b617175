#include "lib/app/updates.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "lib/core/config.hpp"
#include "lib/net/probe.hpp"
#include "lib/net/request.hpp"
#include "lib/update/release.hpp"

namespace orvalis {

namespace {

void log_line(const std::string& line) { std::fprintf(stderr, "Orvalis: %s\n", line.c_str()); }

}  // namespace

update::Fetch product_update_fetch() {
  return [](const std::string& url, std::uint64_t max_bytes,
            const std::function<bool(std::string_view)>& sink) {
    constexpr auto kLimit = std::chrono::seconds(6);
    const auto transfer = std::chrono::seconds(max_bytes / (64 * 1024));
    return fetch_body(
        {.url = url, .trusted_roots_pem = embedded_roots(), .limit = kLimit + transfer}, max_bytes,
        sink);
  };
}

update::UpdatePolicy update_policy() { return {}; }

std::string update_ready_text(std::string_view version) {
  return "Nova versão " + std::string(version) + " pronta; será instalada quando o " +
         std::string(config::kProductName) + " for fechado.";
}

std::vector<std::string> restart_arguments(std::span<const std::string> args) {
  if (std::ranges::find(args, "--minimized") != args.end()) return {"--minimized"};
  return {};
}

bool install_ready_update(const UpdatePlatform& platform,
                          std::optional<std::vector<std::string>> restart) {
  const auto ready =
      update::ready_update(platform.folder, update::this_release().running, platform.signer);
  if (!ready) return false;
  if (!*ready) {
    log_line("atualização recusada: " + ready->error().text());
    return false;
  }
  std::error_code ignored;
  std::filesystem::remove(platform.folder / update::kPendingFile, ignored);
  const auto setup = platform.folder / (*ready)->file;
  if (!platform.install(setup, std::move(restart))) {
    log_line("a instalação da versão " + (*ready)->version + " não pôde começar");
    update::forget_update(platform.folder);
    return false;
  }
  log_line("instalando a versão " + (*ready)->version);
  return true;
}

Updates::Updates(Desktop& desktop, UpdatePlatform platform,
                 std::expected<std::string, update::Refusal> feed)
    : desktop_(desktop), platform_(std::move(platform)), schedule_(std::move(feed)) {
  if (!schedule_.feed()) {
    // Turned off or not possible: said once, and no thread.
    log_line("sem verificação de atualizações: " + update::describe(schedule_.feed().error()));
    return;
  }
  thread_ = std::thread([this] { run(); });
}

Updates::~Updates() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void Updates::service_answered() {
  {
    std::lock_guard lock(mutex_);
    if (answered_) return;
    answered_ = true;
  }
  woken_.notify_all();
}

void Updates::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  woken_.notify_all();
}

bool Updates::stopping() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void Updates::run() {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [this] { return answered_ || stopped_; });
  schedule_.service_answered(update::UpdateSchedule::Clock::now());
  while (!stopped_) {
    if (const auto feed = schedule_.take_due(update::UpdateSchedule::Clock::now())) {
      lock.unlock();
      // A transfer under way ends with the next piece once the client stops.
      const update::Fetch fetch = [this](const std::string& url, std::uint64_t max_bytes,
                                         const std::function<bool(std::string_view)>& sink) {
        return platform_.fetch(url, max_bytes, [this, &sink](std::string_view piece) {
          return !stopping() && sink(piece);
        });
      };
      const auto prepared = update::prepare_update(*feed, update::this_release(), platform_.folder,
                                                   fetch, platform_.signer);
      lock.lock();
      if (!prepared) {
        log_line("atualização recusada: " + prepared.error().text());
      } else if (prepared->version != announced_) {
        announced_ = prepared->version;
        log_line("versão " + prepared->version + " pronta para instalar");
        desktop_.post_to_ui([&desktop = desktop_, text = update_ready_text(prepared->version)] {
          desktop.show_message({.title = std::string(config::kProductName), .text = text});
        });
      }
      continue;
    }
    const auto next = schedule_.next_check();
    if (!next) break;
    woken_.wait_until(lock, *next, [this] { return stopped_; });
  }
}

}  // namespace orvalis
