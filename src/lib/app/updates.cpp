/*
 * Looks for a new version on a background thread and, separately, starts a setup that is ready.
 * The thread waits for the first service_answered, then takes each check the schedule gives as
 * due, prepares the update, reports the outcome and sleeps until the next one. Once it runs,
 * mutex_ guards the two flags and the schedule; it is let go during a check, so that stop is heard
 * meanwhile. install_ready_update needs no Updates object: it looks into the update folder afresh.
 */
#include "lib/app/updates.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/log.hpp"
#include "lib/app/connection_record.hpp"
#include "lib/core/config.hpp"
#include "lib/net/extra_roots.hpp"
#include "lib/net/probe.hpp"
#include "lib/net/request.hpp"
#include "lib/update/release.hpp"

namespace orvalis {

update::Fetch product_update_fetch(
    RouteFinder::Lookup lookup, std::function<std::optional<std::filesystem::path>()> extra_roots) {
  return
      [lookup = std::move(lookup), extra_roots = std::move(extra_roots)](
          const std::string& url, std::uint64_t max_bytes,
          const std::function<bool(std::string_view)>& sink) -> std::expected<void, std::string> {
        using Clock = std::chrono::steady_clock;
        constexpr auto kLimit = std::chrono::seconds(6);
        const auto start = Clock::now();
        // Whole 64 KiB blocks count: a max_bytes of 10 MiB adds 160 s to the 6 s, one below 64 KiB
        // adds nothing.
        const auto deadline = start + kLimit + std::chrono::seconds(max_bytes / (64 * 1024));
        // At least 1 ms even past the deadline, because libcurl takes a timeout of zero as no
        // limit.
        const auto left = [deadline] {
          return std::max(
              std::chrono::milliseconds(1),
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        };
        RouteFinder finder(lookup, url);
        const auto answer = finder.routes(start + kLimit);
        if (!answer) return std::unexpected("rota do sistema indisponível: " + answer.error());
        const auto roots =
            trusted_roots(embedded_roots(), extra_roots ? extra_roots() : std::nullopt);
        const auto routes = usable_routes(*answer);
        // The system's full answer must be that one route too; a direct route left over after
        // others were dropped goes through the loop below and is named in the request.
        if (routes.size() == 1 && routes.front() == Route{} && answer->size() == 1) {
          return fetch_body({.url = url, .trusted_roots_pem = roots, .limit = left()}, max_bytes,
                            sink);
        }
        if (routes.empty())
          return std::unexpected("nenhuma rota utilizável na resposta do sistema");
        std::string failure;
        // With three routes and 6 s left, the first may take 2 s to connect; if it uses just that,
        // the second gets half of the remaining 4 s, and the last all that is left.
        for (std::size_t i = 0; i < routes.size(); ++i) {
          // Each route left gets its share of the time to connect, as in the
          // check; once a piece of the body has arrived, no other route is tried.
          const auto limit = left();
          bool received = false;
          auto done =
              fetch_body({.url = url,
                          .trusted_roots_pem = roots,
                          .limit = limit,
                          .connect_limit = std::max(std::chrono::milliseconds(1),
                                                    limit / static_cast<long>(routes.size() - i)),
                          .route = routes[i]},
                         max_bytes, [&](std::string_view piece) {
                           // Set before the sink runs, so a piece it refuses counts as well: a
                           // second route would send the body again from its start.
                           received = true;
                           return sink(piece);
                         });
          if (done || received) return done;
          failure += (failure.empty() ? "" : "; ") + routes[i].name() + ": " + done.error();
        }
        return std::unexpected("rotas do sistema sem resposta: " + failure);
      };
}

update::UpdatePolicy update_policy(const Policies& policies) {
  return {.automatic = policies.automatic_updates(), .feed_address = policies.update_address()};
}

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
  // Two layers: an empty optional means no setup is waiting, an error inside it means one was
  // refused, which is logged.
  if (!ready) return false;
  if (!*ready) {
    log::write("atualização recusada: " + ready->error().text());
    return false;
  }
  std::error_code ignored;
  std::filesystem::remove(platform.folder / update::kPendingFile, ignored);
  const auto setup = platform.folder / (*ready)->file;
  if (!platform.install(setup, std::move(restart))) {
    log::write("a instalação da versão " + (*ready)->version + " não pôde começar");
    update::forget_update(platform.folder);
    return false;
  }
  log::write("instalando a versão " + (*ready)->version);
  return true;
}

Updates::Updates(Desktop& desktop, UpdatePlatform platform,
                 std::expected<std::string, update::Refusal> feed, Status status)
    : desktop_(desktop),
      platform_(std::move(platform)),
      status_(status ? std::move(status) : Status([](const std::string&) {})),
      schedule_(std::move(feed)) {
  if (!schedule_.feed()) {
    // Turned off or not possible: said once, and no thread.
    log::write("sem verificação de atualizações: " + update::describe(schedule_.feed().error()));
    status_(schedule_.feed().error() == update::Refusal::turned_off
                ? "desligadas por política"
                : "desligadas: " + update::describe(schedule_.feed().error()));
    return;
  }
  status_("ligadas; nenhuma verificação nesta execução");
  // Started last, when the members run() uses are built and the first status is out, so that
  // status cannot overwrite one from the thread.
  thread_ = std::thread([this] { run(); });
}

Updates::~Updates() {
  stop();
  // A refused feed started no thread; a running one must be joined, since destroying a joinable
  // std::thread ends the process.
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
    // Set under the lock, so that run() cannot miss the wake-up between testing the flag and going
    // to sleep.
    stopped_ = true;
  }
  woken_.notify_all();
}

bool Updates::stopping() {
  // Takes the mutex itself, so the caller must not hold it.
  std::lock_guard lock(mutex_);
  return stopped_;
}

void Updates::run() {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [this] { return answered_ || stopped_; });
  schedule_.service_answered(update::UpdateSchedule::Clock::now());
  while (!stopped_) {
    if (const auto feed = schedule_.take_due(update::UpdateSchedule::Clock::now())) {
      // Let go for the whole check: service_answered and stop need the mutex meanwhile, and
      // stopping() would deadlock if this thread still held it.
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
      const auto checked =
          "última verificação " + local_time_text(std::chrono::system_clock::now());
      if (!prepared) {
        status_(checked + (prepared.error().refusal == update::Refusal::version_not_newer
                               ? ": nenhuma versão nova"
                               : ": " + prepared.error().text()));
      } else {
        status_(checked + ": versão " + prepared->version + " pronta para instalar");
      }
      lock.lock();
      if (!prepared) {
        log::write("atualização recusada: " + prepared.error().text());
      } else if (prepared->version != announced_) {
        // A later check may prepare the same version again; remembering it here keeps the message
        // from being repeated.
        announced_ = prepared->version;
        log::write("versão " + prepared->version + " pronta para instalar");
        desktop_.post_to_ui([&desktop = desktop_, text = update_ready_text(prepared->version)] {
          desktop.show_message({.title = std::string(config::kProductName), .text = text});
        });
      }
      continue;
    }
    const auto next = schedule_.next_check();
    if (!next) break;
    // Waits on stopped_ alone: answered_ stays true from the first answer on and would end the
    // wait at once.
    woken_.wait_until(lock, *next, [this] { return stopped_; });
  }
}

}  // namespace orvalis
