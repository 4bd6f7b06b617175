// The support information and the lines the connection checks leave in the
// log: what is gathered, how it reads as text, and the page's three
// commands.
#include "lib/app/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "lib/app/page_commands.hpp"
#include "lib/app/updates.hpp"
#include "lib/core/config.hpp"
#include "lib/store/settings.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

// The text of each line the log keeps, without its time.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  // The third space ends the time's offset; spaces after it belong to the text and are kept.
  for (const auto& line : log::recent()) {
    // "2027-01-05 14:03:27.123 -03:00 text"
    out.push_back(line.substr(line.find(' ', line.find(' ', line.find(' ') + 1) + 1) + 1));
  }
  return out;
}

// The log is shared by the whole process, so it is opened before a test and closed after it.
// Without a folder or stderr the lines stay in memory, where texts() reads them.
class LogInMemory : public ::testing::Test {
 protected:
  void SetUp() override { log::open({.folder = std::nullopt, .to_stderr = false}); }
  void TearDown() override { log::close(); }
  // Returns all the lines kept, not those since the last call; the tests rely on the log being
  // empty after SetUp.
  static std::vector<std::string> new_texts() { return texts(); }
};

using ConnectionLog = LogInMemory;

// Times are passed in, so no waiting is needed. Seven answers make five lines: the repeats at 1s
// and 3s add none, while a new reason at 4s counts as a change although the check was failing
// already.
TEST_F(ConnectionLog, EachChangeOfTheAnswerIsOneLineHeldUntilTheStartLine) {
  ConnectionRecord record;
  const auto t0 = ConnectionRecord::Clock::now();
  record.record(true, t0);
  record.record(true, t0 + 1s);
  EXPECT_TRUE(new_texts().empty());  // before the start line
  // The success recorded before this call is not lost: its line is written once the start line is
  // out, and comes first in the list below.
  record.started();
  record.record({false, "tempo limite"}, t0 + 2s);
  record.record({false, "tempo limite"}, t0 + 3s);
  record.record({false, "código de estado 503"}, t0 + 4s);
  record.record(false, t0 + 5s);
  record.record(true, t0 + 6s);
  EXPECT_EQ(new_texts(), (std::vector<std::string>{
                             "verificação de conexão: o serviço responde",
                             "verificação de conexão: falhou (tempo limite)",
                             "verificação de conexão: falhou (código de estado 503)",
                             "verificação de conexão: falhou (sem motivo conhecido)",
                             "verificação de conexão: o serviço responde",
                         }));
  // The success at 6s leaves the failure's time and reason in place. A failure given without a
  // reason is stored with the same substitute text that the log shows.
  const auto seen = record.snapshot();
  EXPECT_EQ(seen.last_success, t0 + 6s);
  EXPECT_EQ(seen.last_failure, t0 + 5s);
  EXPECT_EQ(seen.last_reason, "sem motivo conhecido");
}

// service_back answers true once for a shown offline page and then forgets it. Exactly two lines
// remain, so the calls that answered false wrote nothing.
TEST_F(ConnectionLog, TheServicesReturnIsLoggedOnceAfterTheOfflinePage) {
  ConnectionRecord record;
  record.started();
  EXPECT_FALSE(record.service_back());
  record.offline_page_shown();
  EXPECT_TRUE(record.service_back());
  EXPECT_FALSE(record.service_back());
  const auto lines = new_texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].find("página offline") != std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].find("voltou") != std::string::npos) << lines[1];
}

using SaveLog = LogInMemory;

TEST_F(SaveLog, ASettingsFileThatCannotBeWrittenIsOneLine) {
  testing::TempFolder temp;
  // A regular file stands where the settings' folder should be, so the write fails whatever rights
  // the test runs with.
  std::ofstream(temp.path() / "pasta") << "não é uma pasta";
  SettingsStore store(temp.path() / "pasta" / "settings.json");
  save_settings(store, Settings{});
  const auto lines = new_texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "gravação recusada: " + (temp.path() / "pasta" / "settings.json").string() +
                          " não pôde ser gravado; as configurações valem só até o programa fechar");
}

// commands is built from client.services, so client must be declared first. Both are constructed
// before SetUp opens the log.
class Support : public LogInMemory {
 protected:
  testing::ClientFixture client;
  PageCommands commands{client.services, [] { return true; }};

  // Runs a page command; its answer or rejection text.
  std::pair<nlohmann::json, std::string> call(std::string_view command) {
    // The callback writes into this local, so call() suits commands that answer before dispatch
    // returns. On success the text stays empty; on rejection the answer stays null.
    std::pair<nlohmann::json, std::string> out;
    commands.dispatch(command, nlohmann::json::object(), [&out](CommandAnswer result) {
      if (result) {
        out.first = *result;
      } else {
        out.second = result.error();
      }
    });
    return out;
  }
};

TEST_F(Support, ThePageListsEveryItemAndTheTextCarriesThemAll) {
  // A start page with a query string is stored on purpose: it must not reach the page or the
  // clipboard, which may be sent to others.
  client.store.set("config",
                   nlohmann::json{{"pagina_inicial", "/alarmes?camera=2"}, {"zoom", 1.25}});
  // A failure followed by a success fills both time items, and the failure keeps its reason.
  client.state.connection().record({false, "TLS"});
  client.state.connection().record(true);
  // Written last, so it must be the last line of the gathered log.
  log::write("uma linha do registro");

  const auto [answer, error] = call("get_support_info");
  ASSERT_EQ(error, "");
  std::map<std::string, std::string> items;
  // Keyed by label, so the checks do not depend on the order of the items.
  for (const auto& item : answer.at("itens")) items[item.at("rotulo")] = item.at("valor");
  EXPECT_EQ(items.at("Versão"), config::kVersion);
  EXPECT_EQ(items.at("Plataforma"), "Sistema de teste 1.0");
  EXPECT_EQ(items.at("Motor web"), "Motor 2.3");
  EXPECT_EQ(items.at("Serviço"), config::kServiceHost);
  EXPECT_EQ(items.at("Área isolada do conteúdo web"), "ligada");
  EXPECT_TRUE(std::regex_match(items.at("Última verificação com sucesso"),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(items.at("Última falha").ends_with(" (TLS)")) << items.at("Última falha");
  EXPECT_EQ(items.at("Pasta de registros"), "indisponível");  // the log has no file here
  EXPECT_EQ(answer.at("politicas"), nlohmann::json::array());

  std::map<std::string, std::string> settings;
  for (const auto& item : answer.at("configuracoes"))
    settings[item.at("rotulo")] = item.at("valor");
  // The stored start page is not cut at the question mark but replaced by the default. Values are
  // text whatever their type: a number, a true or false, and a mark for an empty one.
  EXPECT_EQ(settings.size(), 8u);
  EXPECT_EQ(settings.at("pagina_inicial"), "/grade");  // as opened: never a query string
  EXPECT_EQ(settings.at("zoom"), "1.25");
  EXPECT_EQ(settings.at("som_alarme"), "true");
  EXPECT_EQ(settings.at("silencio_inicio"), "(vazio)");
  ASSERT_FALSE(answer.at("registro").empty());
  EXPECT_TRUE(answer.at("registro").back().get<std::string>().ends_with("uma linha do registro"));

  // "Copiar": the same information, whole, as text on the clipboard.
  const auto [copied, copy_error] = call("copy_support_info");
  EXPECT_EQ(copy_error, "");
  const auto& text = client.desktop.clipboard;
  // The expected values come from the first call, so they must be the same in the second. The
  // times hold still because they are those of the recorded checks.
  for (const auto& [label, value] : items) {
    EXPECT_NE(text.find(label + ": " + value), std::string::npos) << label;
  }
  for (const auto& [name, value] : settings) {
    // The indent and the line end pin down the whole line, so a longer value such as 1.255 would
    // not pass for 1.25.
    EXPECT_NE(text.find("  " + name + ": " + value + "\n"), std::string::npos) << name;
  }
  EXPECT_NE(text.find("Políticas em vigor:\n  nenhuma\n"), std::string::npos);
  EXPECT_NE(text.find("uma linha do registro\n"), std::string::npos);
  // Searches the complete text, so the query string must not slip in through the log lines either.
  EXPECT_EQ(text.find("camera"), std::string::npos);
}

TEST_F(Support, TheUpdatesLineSaysWhetherTheyRunAndHowTheLastCheckEnded) {
  // An absent line gives nullopt, which keeps it apart from a line with an empty value.
  const auto updates_item = [this]() -> std::optional<std::string> {
    for (const auto& item : gather_support_info(client.services).items) {
      if (item.label == "Atualizações") return item.value;
    }
    return std::nullopt;
  };
  EXPECT_EQ(updates_item(), std::nullopt);  // a client without updates of its own

  testing::TempFolder temp;
  // Declared before the Updates objects and so destroyed after them, since their status callback
  // uses both.
  std::mutex mutex;
  std::condition_variable changed;
  const auto status = [&](std::string text) {
    {
      // The outcome of a check may come from another thread. The test reads the state under the
      // same mutex while it waits.
      std::lock_guard held(mutex);
      client.state.set_update_status(std::move(text));
    }
    changed.notify_all();
  };
  // Nothing here reaches a network or runs an installer: fetching fails, signatures are accepted
  // and installing is declined.
  const UpdatePlatform platform{
      .folder = temp.path(),
      .fetch = [](const std::string&, std::uint64_t, const std::function<bool(std::string_view)>&)
          -> std::expected<void, std::string> { return std::unexpected("sem rede"); },
      .signer = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; },
      .install = [](const std::filesystem::path&,
                    std::optional<std::vector<std::string>>) { return false; }};
  {
    // The refusal alone sets the line, without a check being made. The block ends this object
    // before the next one reports to the same state.
    Updates off(client.desktop, platform, std::unexpected(update::Refusal::turned_off), status);
    EXPECT_EQ(updates_item(), "desligadas por política");
  }
  Updates on(client.desktop, platform, "https://atualizacoes.example/feed.json", status);
  EXPECT_EQ(updates_item(), "ligadas; nenhuma verificação nesta execução");
  // The check's outcome follows the time: here a refusal (the feed cannot
  // be fetched, or this build has no release key to check one with).
  on.service_answered();
  // Declared after the Updates object, so the mutex is released before that object is destroyed
  // and a late status call cannot block on it.
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return updates_item()->starts_with("última verificação "); });
  EXPECT_TRUE(std::regex_match(
      *updates_item(), std::regex(R"(última verificação \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: .+)")))
      << *updates_item();
}

TEST_F(Support, TheLogFolderOpensInTheFileManagerOnlyWhenKnown) {
  EXPECT_EQ(call("open_log_folder").second, "pasta de registros desconhecida");
  testing::TempFolder temp;
  // Opening the log again with a folder is what makes the folder known to the command.
  log::open({.folder = temp.path() / "logs", .to_stderr = false});
  EXPECT_EQ(call("open_log_folder").second, "");
  EXPECT_EQ(client.desktop.log.entries().back(),
            "open_folder(" + (temp.path() / "logs").string() + ")");
  // A file manager that cannot be started rejects the command with the desktop's own error text.
  client.desktop.log.failing.insert("open_folder");
  EXPECT_EQ(call("open_log_folder").second, "open_folder falhou");
}

TEST(SupportStartLine, NamesVersionPlatformEngineSandboxAndPolicies) {
  const RuntimeInfo runtime{
      .platform = "Linux 6.1", .engine = "WebKitGTK 2.44.3", .sandboxed = false};
  EXPECT_EQ(start_line(runtime, {}),
            "início: Orvalis " + std::string(config::kVersion) +
                "; plataforma Linux 6.1; motor WebKitGTK 2.44.3; área isolada do conteúdo web "
                "desligada; políticas em vigor: nenhuma");
  // Policies keep the order given, as name=value with their source in brackets, joined by commas.
  EXPECT_TRUE(
      start_line(runtime, {{"zoom", "1.25", "máquina"}, {"som_alarme", "false", "usuário"}})
          .ends_with("políticas em vigor: zoom=1.25 (máquina), som_alarme=false (usuário)"));
}

}  // namespace
}  // namespace orvalis
