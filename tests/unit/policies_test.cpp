// The administrators' policies: where a value comes from, which values are
// ignored, what the user can still change, and what the running client does
// when they change.
#include "lib/store/policies.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "lib/app/actions.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/app/page_commands.hpp"
#include "lib/app/startup.hpp"
#include "lib/app/support.hpp"
#include "lib/app/tray.hpp"
#include "lib/app/updates.hpp"
#include "lib/core/config.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The origin is the text that shows up in warnings and in the list of policies in force: machine
// and recommended give "máquina/Recommended", user and fixed give "usuário". With registry set,
// values are read by the looser rules that the registry's few types need.
PolicyDocument document(PolicyScope scope, PolicyLevel level, json values, bool registry = false) {
  return {.scope = scope,
          .level = level,
          .origin = std::string(scope == PolicyScope::kMachine ? "máquina" : "usuário") +
                    (level == PolicyLevel::kFixed ? "" : "/Recommended"),
          .registry = registry,
          .values = std::move(values)};
}
// The doubled braces in the calls make a JSON object: machine({{"zoom", 1.25}}) carries {"zoom":
// 1.25}. These shorthands leave registry false; a test that needs it sets the field afterwards.
PolicyDocument machine(json values) {
  return document(PolicyScope::kMachine, PolicyLevel::kFixed, std::move(values));
}
PolicyDocument user(json values) {
  return document(PolicyScope::kUser, PolicyLevel::kFixed, std::move(values));
}
PolicyDocument machine_recommended(json values) {
  return document(PolicyScope::kMachine, PolicyLevel::kRecommended, std::move(values));
}
PolicyDocument user_recommended(json values) {
  return document(PolicyScope::kUser, PolicyLevel::kRecommended, std::move(values));
}

// Missing parent folders are made first, so a nested path can be given directly. The stream is a
// temporary, closed at the end of the statement, so the text is on disk before the code under test
// reads it.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// An absolute path on this system, for the extra roots.
#ifdef _WIN32
const std::string kRootsFile = "C:\\empresa\\raizes.pem";
#else
// A path without a drive is not absolute on Windows, so one constant could not serve both systems.
const std::string kRootsFile = "/etc/ssl/empresa.pem";
#endif

// The raw record as text, for comparing before and after. A missing record gives "null", which
// differs from an empty one, "{}". nlohmann::json sorts its keys, so equal records give equal
// text.
std::string stored_config(SettingsStore& store) {
  return store.get("config").value_or(json()).dump();
}

// The order proved is: machine fixed, user fixed, the user's own choice, machine recommended, user
// recommended, default. Between machine and user the scope decides whichever document is read
// first; between two documents of the same scope and level the later one wins.
TEST(Policies, PrecedenceFixedOverUserOverRecommendedOverDefaultMachineOverUser) {
  struct Case {
    const char* what;
    PolicyDocuments documents;
    json stored;  // the user's "config" in settings.json
    std::string in_force;
  };
  const Case cases[] = {
      {"nothing anywhere: the default", {}, json::object(), "/grade"},
      {"the user's own choice", {}, {{"pagina_inicial", "/mosaico"}}, "/mosaico"},
      {"a recommendation the user has not overridden",
       {machine_recommended({{"pagina_inicial", "/alarmes"}})},
       json::object(),
       "/alarmes"},
      {"the user's choice over a recommendation",
       {machine_recommended({{"pagina_inicial", "/alarmes"}})},
       {{"pagina_inicial", "/mosaico"}},
       "/mosaico"},
      {"a fixed value over the user's choice",
       {machine({{"pagina_inicial", "/alarmes"}})},
       {{"pagina_inicial", "/mosaico"}},
       "/alarmes"},
      {"the machine's fixed value over the user's fixed value, in either order",
       {machine({{"pagina_inicial", "/alarmes"}}), user({{"pagina_inicial", "/grade"}})},
       {{"pagina_inicial", "/mosaico"}},
       "/alarmes"},
      {"the same, the user's read first",
       {user({{"pagina_inicial", "/grade"}}), machine({{"pagina_inicial", "/alarmes"}})},
       json::object(),
       "/alarmes"},
      {"the user's fixed value over any recommendation",
       {machine_recommended({{"pagina_inicial", "/alarmes"}}),
        user({{"pagina_inicial", "/incidentes"}})},
       {{"pagina_inicial", "/mosaico"}},
       "/incidentes"},
      {"the machine's recommendation over the user's",
       {user_recommended({{"pagina_inicial", "/grade"}}),
        machine_recommended({{"pagina_inicial", "/alarmes"}})},
       json::object(),
       "/alarmes"},
      {"a later document of the same place wins",
       {machine({{"pagina_inicial", "/alarmes"}}), machine({{"pagina_inicial", "/gravacoes"}})},
       json::object(),
       "/gravacoes"},
      {"an undecodable stored record counts as no choice",
       {machine_recommended({{"pagina_inicial", "/alarmes"}})},
       {{"pagina_inicial", "/mosaico"}, {"zoom", "1.0"}},
       "/alarmes"},
  };
  // In the last case the text "1.0" for zoom spoils the whole record, so the valid "/mosaico"
  // beside it is lost too and the recommendation "/alarmes" applies.
  for (const auto& c : cases) {
    // Each case gets its own folder and store, so no stored choice carries over into the next.
    testing::TempFolder temp;
    SettingsStore store(temp.path() / "settings.json");
    store.set("config", c.stored);
    const auto policies = Policies::from(c.documents);
    EXPECT_EQ(settings_in_force(policies, store).pagina_inicial, c.in_force) << c.what;
  }
}

TEST(Policies, BadValuesAreIgnoredEachWithOneLineNamingIt) {
  struct Case {
    const char* name;
    json given;
    bool registry;
    json taken;  // null: ignored
  };
  // The same value can be good in one place and bad in the other. A file must use the JSON type of
  // the setting, so 0 is no boolean there; the registry has no boolean or fraction, so there 0u
  // and 1u are false and true, and a zoom comes as the text "1.25".
  const Case cases[] = {
      {"som_alarme", false, false, false},
      {"som_alarme", "false", false, nullptr},
      {"som_alarme", 0, false, nullptr},
      {"som_alarme", nullptr, false, nullptr},
      {"som_alarme", 0u, true, false},  // REG_DWORD 0
      {"som_alarme", 1u, true, true},
      {"som_alarme", 2u, true, nullptr},
      {"som_alarme", "1", true, nullptr},  // REG_SZ
      {"zoom", 1.25, false, 1.25},
      {"zoom", 1, false, 1.0},
      {"zoom", 5, false, nullptr},  // out of the range the settings keep to
      {"zoom", 0.1, false, nullptr},
      {"zoom", "1.25", false, nullptr},
      {"zoom", "1.25", true, 1.25},
      {"zoom", "1,25", true, nullptr},
      {"zoom", "1.25x", true, nullptr},
      {"zoom", 1u, true, nullptr},
      {"pagina_inicial", "/alarmes", false, "/alarmes"},
      {"pagina_inicial", "alarmes", false, nullptr},
      {"pagina_inicial", "/grade?camera=2", false, nullptr},
      {"pagina_inicial", 3, false, nullptr},
      {"silencio_inicio", "22:00", false, "22:00"},
      {"silencio_inicio", 22, false, nullptr},
      {"permitir_configuracoes", false, false, false},
      {"permitir_configuracoes", "não", false, nullptr},
      {"raizes_adicionais", kRootsFile, false, kRootsFile},
      {"raizes_adicionais", "empresa.pem", false, nullptr},
      {"raizes_adicionais", true, false, nullptr},
      {"atualizacao_automatica", false, false, false},
      {"atualizacao_automatica", 0u, true, false},
      {"atualizacao_automatica", "não", false, nullptr},
      {"endereco_atualizacao", "https://atualizacoes.example/feed.json", false,
       "https://atualizacoes.example/feed.json"},
      {"endereco_atualizacao", 443, false, nullptr},
      {"sem_nome", true, false, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    auto given = machine({{c.name, c.given}});
    given.registry = c.registry;
    // The callback receives one line for each value that is refused; here the lines are gathered
    // so that they can be counted.
    const auto policies =
        Policies::from({given}, [&lines](const std::string& line) { lines.push_back(line); });
    const auto* taken = policies.fixed(c.name);
    const auto what = std::string(c.name) + " = " + c.given.dump() + (c.registry ? " (reg)" : "");
    // Null can stand for "ignored" in the table because a null value is itself refused, so it can
    // never be a taken one.
    if (c.taken.is_null()) {
      EXPECT_EQ(taken, nullptr) << what;
      // A name that no policy has, such as "sem_nome", is reported in the same way as a bad value.
      ASSERT_EQ(lines.size(), 1u) << what;
      EXPECT_NE(lines[0].find(c.name), std::string::npos) << lines[0];
      // The origin is in the line, so an administrator can tell which place holds the bad value.
      EXPECT_NE(lines[0].find("máquina"), std::string::npos) << lines[0];
    } else {
      ASSERT_NE(taken, nullptr) << what;
      EXPECT_EQ(taken->value, c.taken) << what;
      // nlohmann::json holds 1 and 1.0 to be equal, so the value alone would not show that a zoom
      // given as the integer 1 is kept as a floating-point number.
      EXPECT_EQ(taken->value.type(), c.taken.type()) << what;
      // The text after << is evaluated only when the check fails, so lines[0] is not touched while
      // lines is empty.
      EXPECT_TRUE(lines.empty()) << what << ": " << lines[0];
    }
  }
  // The two policies of their own are fixed ones only.
  std::vector<std::string> lines;
  const auto recommended = Policies::from(
      {machine_recommended({{"permitir_configuracoes", false}, {"som_alarme", false}})},
      [&lines](const std::string& line) { lines.push_back(line); });
  // The recommended permitir_configuracoes is dropped with one line, so the settings stay open to
  // the user, while som_alarme from the same document is taken.
  EXPECT_TRUE(recommended.settings_allowed());
  ASSERT_NE(recommended.recommended("som_alarme"), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("permitir_configuracoes"), std::string::npos) << lines[0];
}

TEST(Policies, TheUpdatePoliciesChooseTheFeedOrTurnTheUpdatesOff) {
  constexpr std::string_view built_in = "https://atualizacoes.example/orvalis.json";
  // Takes the documents through the same steps each time: Policies::from, then update_policy, then
  // choose_feed, which gives either an address or the reason for refusing.
  const auto feed_of = [&](const PolicyDocuments& documents) {
    return update::choose_feed(update_policy(Policies::from(documents)), built_in, true);
  };
  // An expected compared with a plain value is equal only when it holds a value, so a refusal
  // cannot pass for the built-in feed.
  EXPECT_EQ(feed_of({}), built_in);
  EXPECT_EQ(feed_of({machine({{"atualizacao_automatica", true}})}), built_in);
  // Turning the updates off wins even though the mirror named beside it is a valid HTTPS address.
  EXPECT_EQ(feed_of({machine({{"atualizacao_automatica", false},
                              {"endereco_atualizacao", "https://espelho.example/a.json"}})}),
            std::unexpected(update::Refusal::turned_off));
  EXPECT_EQ(feed_of({machine({{"endereco_atualizacao", "https://espelho.example/a.json"}})}),
            "https://espelho.example/a.json");
  // A mirror that is no HTTPS address is refused, not traded for the
  // built-in feed.
  EXPECT_EQ(feed_of({machine({{"endereco_atualizacao", "http://espelho.example/a.json"}})}),
            std::unexpected(update::Refusal::feed_address));
  // Fixed only: a recommendation is no administrator's word on updates.
  EXPECT_EQ(feed_of({machine_recommended({{"atualizacao_automatica", false}})}), built_in);
}

TEST(Policies, FoldersAreReadInNameOrderAndAFileThatIsNoObjectIsReported) {
  testing::TempFolder temp;
  // Written before 10-antes.json on purpose for the check: the order of creation would give
  // "/alarmes", the order of names gives "/gravacoes".
  write(temp.path() / "managed" / "20-depois.json", R"({"pagina_inicial": "/gravacoes"})");
  write(temp.path() / "managed" / "10-antes.json",
        R"({"pagina_inicial": "/alarmes", "som_alarme": false})");
  // Cut off in the middle, so it does not parse. It costs its own zoom and one line, while the
  // files before it still count.
  write(temp.path() / "managed" / "30-quebrado.json", R"({"zoom": )");
  write(temp.path() / "managed" / "leia-me.txt", R"({"zoom": 2})");
  write(temp.path() / "recommended" / "padrao.json", R"({"zoom": 1.25})");
  // A folder whose name ends in .json must not be taken for a policy file.
  fs::create_directories(temp.path() / "managed" / "pasta.json");
  std::vector<std::string> lines;
  const auto policies =
      Policies::from(read_policy_folders(temp.path()),
                     [&lines](const std::string& line) { lines.push_back(line); });
  ASSERT_NE(policies.fixed("pagina_inicial"), nullptr);
  EXPECT_EQ(policies.fixed("pagina_inicial")->value, "/gravacoes");
  // The later file does not name som_alarme, so the value from 10-antes.json remains: files are
  // merged value by value, not replaced whole.
  EXPECT_EQ(policies.fixed("som_alarme")->value, false);
  EXPECT_EQ(policies.fixed("zoom"), nullptr);
  ASSERT_NE(policies.recommended("zoom"), nullptr);
  EXPECT_EQ(policies.recommended("zoom")->value, 1.25);
  // One line in all, so the text file and the folder were passed over silently.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("30-quebrado.json"), std::string::npos) << lines[0];
  // No folders at all: no policies.
  EXPECT_EQ(Policies::from(read_policy_folders(temp.path() / "nada")), Policies{});
}

TEST(Policies, TheListInForceGivesEachValueWithItsSource) {
  const auto policies = Policies::from({user({{"som_alarme", true}}),
                                        machine({{"som_alarme", false}, {"zoom", 1.25}}),
                                        user_recommended({{"pagina_inicial", "/alarmes"}})});
  // som_alarme appears once, with the machine's false, because the user's fixed true lost to it.
  // Values are JSON text, which is why the start page keeps its quotes. The vectors are compared
  // in order, so the order of the list is part of what is checked.
  EXPECT_EQ(policies_in_force(policies),
            (std::vector<PolicyInForce>{
                {"som_alarme", "false", "máquina (fixa)", "máquina"},
                {"zoom", "1.25", "máquina (fixa)", "máquina"},
                {"pagina_inicial", "\"/alarmes\"", "usuário (recomendada)", "usuário/Recommended"},
            }));
}

TEST(Policies, SavingKeepsTheUsersValuesOfLockedFieldsAndLeavesRecommendationsHisToMake) {
  testing::TempFolder temp;
  SettingsStore store(temp.path() / "settings.json");
  store.set("config", {{"som_alarme", true}, {"zoom", 1.1}});
  const auto policies =
      Policies::from({machine({{"som_alarme", false}, {"iniciar_com_windows", true}}),
                      machine_recommended({{"pagina_inicial", "/alarmes"}})});
  // This is what a settings page would start from: the merged values, in which the policies cannot
  // be told from the user's own. save_user_settings therefore needs the policies as well, or it
  // would store them as his choices.
  Settings applied = settings_in_force(policies, store);
  EXPECT_FALSE(applied.som_alarme);
  EXPECT_EQ(applied.pagina_inicial, "/alarmes");
  applied.minimizar_bandeja = false;
  save_user_settings(store, policies, applied);
  // His som_alarme stays, his unset iniciar_com_windows stays unset, the
  // recommended start page is not made his.
  const auto config = store.get("config").value();
  // applied holds false here, from the policy; the stored true has to survive so that it can
  // return once the policy is gone.
  EXPECT_EQ(config.at("som_alarme"), true);
  EXPECT_FALSE(config.contains("iniciar_com_windows"));
  EXPECT_FALSE(config.contains("pagina_inicial"));
  EXPECT_EQ(config.at("minimizar_bandeja"), false);
  EXPECT_EQ(config.at("zoom"), 1.1);
  // The policies gone: his own values and the defaults are back.
  const Settings back = settings_in_force(Policies{}, store);
  EXPECT_TRUE(back.som_alarme);
  EXPECT_FALSE(back.iniciar_com_windows);
  EXPECT_EQ(back.pagina_inicial, "/grade");
  EXPECT_FALSE(back.minimizar_bandeja);
  // A start page he chooses himself becomes his, even the recommended one.
  store.set("config", {{"pagina_inicial", "/mosaico"}});
  // Earlier "/alarmes" was in force only by recommendation and was not stored. Now his own
  // "/mosaico" is in force, so the same value is a change he made and is written.
  applied.pagina_inicial = "/alarmes";
  save_user_settings(store, policies, applied);
  EXPECT_EQ(store.get("config")->at("pagina_inicial"), "/alarmes");
  // Without policies the whole record is stored, as save_settings does.
  save_user_settings(store, Policies{}, Settings{});
  EXPECT_EQ(settings_from_json(*store.get("config")), Settings{});
  // All eight settings are written, including those that equal their defaults.
  EXPECT_EQ(store.get("config")->size(), 8u);
}

// The client after set-up, with policies in force.
struct Client : testing::ClientFixture {
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main");
  PageCommands commands{services, [] { return true; }};

  // The order matters: the stored record and the policies must be in place before current_settings
  // is read for the tray's marks, and the tray must exist before its switches are locked. The log
  // is cleared last, so that a test sees only the effects of its own actions.
  explicit Client(const PolicyDocuments& documents, const json& stored = json::object()) {
    store.set("config", stored);
    state.set_policies(Policies::from(documents));
    EXPECT_TRUE(install_tray(services, current_settings(store, state), default_tray_icon()));
    show_switch_locks(state);
    remember_settings(state, current_settings(store, state));
    desktop.log.clear();
  }
  // The answer arrives through a callback, perhaps only after work on the UI loop, so the loop
  // runs until it is there. If it never comes, the check fails and the caller gets the error "sem
  // resposta".
  CommandAnswer call(std::string_view command, const json& args = json::object()) {
    std::optional<CommandAnswer> answer;
    commands.dispatch(command, args, [&answer](CommandAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(desktop.run_ui_until([&answer] { return answer.has_value(); })) << command;
    return answer.value_or(std::unexpected("sem resposta"));
  }
  std::shared_ptr<testing::FakeCheckItem> item(const std::string& id) {
    return desktop.tray->fake_item(id);
  }
};

TEST(Policies, ApplyingNeverChangesAFixedFieldAndSaysWhichItKept) {
  Client c({machine({{"som_alarme", false}, {"zoom", 1.25}})}, {{"som_alarme", true}});
  // The page asks for the opposite of one fixed field, for another zoom than the fixed one, and
  // for one change that is free.
  Settings sent;
  sent.som_alarme = true;
  sent.zoom = 0.8;
  sent.minimizar_bandeja = false;
  const auto answer = c.call("apply_settings", {{"settings", settings_to_json(sent)}});
  ASSERT_TRUE(answer);
  // Names the two fields whose sent values, true and 0.8, were not applied, so that the page can
  // tell the user.
  EXPECT_EQ(answer->dump(), R"({"mantidos":["som_alarme","zoom"]})");
  const Settings in_force = current_settings(c.store, c.state);
  EXPECT_FALSE(in_force.som_alarme);
  EXPECT_EQ(in_force.zoom, 1.25);
  EXPECT_FALSE(in_force.minimizar_bandeja);  // the rest applies
  EXPECT_FALSE(c.state.hide_to_tray());
  // The switch mutes, so its mark is the reverse of the setting: som_alarme false shows it
  // checked.
  EXPECT_TRUE(c.item("tray_mute")->checked());
  // The window gets the policy's zoom, not the 0.8 that was sent.
  EXPECT_EQ(c.main->zoom(), 1.25);
  // The user's own values stay as they were.
  EXPECT_EQ(c.store.get("config")->at("som_alarme"), true);
  // He had no zoom of his own stored, and neither the fixed 1.25 nor the refused 0.8 may become
  // one.
  EXPECT_FALSE(c.store.get("config")->contains("zoom"));
  // Without fixed fields the answer is null, as before.
  Client free({});
  EXPECT_EQ(free.call("apply_settings", {{"settings", settings_to_json(sent)}}),
            CommandAnswer(nullptr));
}

TEST(Policies, TheSettingsPageLearnsTheLocksAndIsReadOnlyWhenSettingsAreNotAllowed) {
  Client fixed({machine({{"som_alarme", false}, {"pagina_inicial", "/alarmes"}})});
  // The text is compared whole, so the order of the members counts: som_alarme stands before
  // pagina_inicial, although the sorted keys of nlohmann::json would put it after.
  EXPECT_EQ(fixed.call("get_policies")->dump(),
            R"({"fixos":{"som_alarme":false,"pagina_inicial":"/alarmes"},)"
            R"("permitir_configuracoes":true})");
  // get_settings keeps its eight members, with the values in force.
  const auto record = fixed.call("get_settings");
  EXPECT_EQ(record->size(), 8u);
  EXPECT_EQ(record->at("pagina_inicial"), "/alarmes");

  Client locked({machine({{"permitir_configuracoes", false}})}, {{"zoom", 1.1}});
  EXPECT_EQ(locked.call("get_policies")->dump(), R"({"fixos":{},"permitir_configuracoes":false})");
  // Taken before the refused commands, so that anything written in spite of the refusal shows as a
  // difference.
  const auto before = stored_config(locked.store);
  EXPECT_EQ(locked.call("apply_settings", {{"settings", settings_to_json(Settings{})}}),
            CommandAnswer(std::unexpected(std::string(kSettingsLocked))));
  EXPECT_EQ(locked.call("clear_session"),
            CommandAnswer(std::unexpected(std::string(kSettingsLocked))));
  EXPECT_EQ(stored_config(locked.store), before);
  // Client clears the log at the end of its set-up, so an empty log means that neither command
  // reached the desktop.
  EXPECT_TRUE(locked.desktop.log.entries().empty());  // nothing applied, nothing cleared
  // Both switches locked too, their marks as they are in force.
  EXPECT_FALSE(locked.item("tray_mute")->enabled());
  // No field is fixed here; permitir_configuracoes alone is enough to lock both switches.
  EXPECT_FALSE(locked.item("tray_auto")->enabled());
}

TEST(Policies, ATraySwitchOfAFixedFieldShowsItAndCannotBeToggled) {
  Client c({machine({{"som_alarme", false}})}, {{"som_alarme", true}});
  EXPECT_TRUE(c.item("tray_mute")->checked());
  EXPECT_FALSE(c.item("tray_mute")->enabled());
  EXPECT_TRUE(c.item("tray_auto")->enabled());
  const auto before = stored_config(c.store);
  // The event is sent although the item is disabled, so this shows that the handler itself refuses
  // the toggle and does not count on the menu to hold it back.
  c.desktop.menu_event(kTrayMute, /*from_tray=*/true);
  EXPECT_EQ(stored_config(c.store), before);
  EXPECT_TRUE(c.item("tray_mute")->checked());
  // The other switch still works.
  c.desktop.menu_event(kTrayAutostart, /*from_tray=*/true);
  // The user has no stored choice for it, so the toggle goes from the default, off, to on, and is
  // stored as his.
  EXPECT_TRUE(c.item("tray_auto")->checked());
  EXPECT_TRUE(current_settings(c.store, c.state).iniciar_com_windows);
}

TEST(Policies, AZoomFixedByPolicyIsTheLevelWhileTheKeysZoomForTheRunOnly) {
  Client c({machine({{"zoom", 1.25}})}, {{"zoom", 0.9}});
  handle_menu_event(c.services, "zoom_in");
  // One step of 0.1 from the fixed level: 1.25 + 0.1 = 1.35. Starting from his stored 0.9 would
  // give 1.0. The sum is compared with a tolerance because these fractions are not exact in
  // binary.
  EXPECT_NEAR(c.main->zoom(), 1.35, 1e-9);
  EXPECT_EQ(c.store.get("config")->at("zoom"), 0.9);
  // The step changes the window alone: a later reading of the settings still gives the policy's
  // zoom.
  EXPECT_EQ(current_settings(c.store, c.state).zoom, 1.25);
}

TEST(Policies, ChangedPoliciesTakeEffectAndTheirRemovalBringsTheUsersValuesBack) {
  Client c({}, {{"som_alarme", true}, {"zoom", 1.1}});
  // An open settings page is needed to see that it is told of the change. The log is cleared
  // afterwards, so that it holds only what follow_policies does.
  const auto page = c.desktop.add_window("settings");
  c.desktop.log.clear();
  follow_policies(
      c.desktop, c.store, c.state,
      Policies::from({machine({{"som_alarme", false}, {"iniciar_com_windows", true}})}));
  EXPECT_TRUE(c.item("tray_mute")->checked());
  EXPECT_FALSE(c.item("tray_mute")->enabled());
  EXPECT_TRUE(c.item("tray_auto")->checked());
  // A changed policy reaches the system's autostart entry too, not only the mark in the tray.
  EXPECT_TRUE(c.desktop.fake_autostart().registered());
  // His zoom of 1.1 is in force before and after, so setting it again would only undo a zoom he
  // had made with the keys during this run.
  const auto log = c.desktop.log.entries();
  // The zoom did not change: the window keeps the zoom of its run.
  EXPECT_EQ(
      std::ranges::count_if(log, [](const auto& e) { return e.starts_with("main.set_zoom"); }), 0);
  EXPECT_NE(std::ranges::find(log,
                              "settings.evaluate_script(window.dispatchEvent(new "
                              "Event(\"orvalis-politicas\")))"),
            log.end());

  follow_policies(c.desktop, c.store, c.state, Policies{});
  EXPECT_FALSE(c.item("tray_mute")->checked());
  EXPECT_TRUE(c.item("tray_mute")->enabled());
  EXPECT_FALSE(c.desktop.fake_autostart().registered());
  // With no policies left, the values in force are exactly the stored record, which shows that the
  // policies never wrote theirs into it.
  EXPECT_EQ(current_settings(c.store, c.state), settings_from_json(*c.store.get("config")));
  // The same policies again change nothing.
  c.desktop.log.clear();
  // A notice that brings no real change must have no effect: no new marks, no autostart call, no
  // event to the page.
  follow_policies(c.desktop, c.store, c.state, Policies{});
  EXPECT_TRUE(c.desktop.log.entries().empty());
}

TEST(Policies, TheSupportPageAndTheLogsStartLineListThemWithTheirSource) {
  Client c({machine({{"som_alarme", false}}), user_recommended({{"zoom", 1.25}})},
           {{"som_alarme", true}});
  const auto info = gather_support_info(c.services);
  EXPECT_EQ(info.policies.size(), 2u);
  EXPECT_EQ(info.policies[0].name, "som_alarme");
  EXPECT_EQ(info.policies[0].value, "false");
  // The kind and the origin, separate members in the list of policies in force, are joined here
  // with a comma.
  EXPECT_EQ(info.policies[0].source, "máquina (fixa), máquina");
  EXPECT_EQ(info.policies[1].source, "usuário (recomendada), usuário/Recommended");
  // The settings shown are those in force.
  const auto sound =
      std::ranges::find(info.settings, std::string("som_alarme"), &SupportInfo::Item::label);
  // A fatal check, since the next line dereferences the iterator.
  ASSERT_NE(sound, info.settings.end());
  // The stored choice is true; the page shows the false that the policy imposes.
  EXPECT_EQ(sound->value, "false");
  const auto line = start_line({"Linux", "WebKitGTK 2.0", true}, policies_in_force(c.services));
  EXPECT_NE(line.find("políticas em vigor: som_alarme=false (máquina (fixa), máquina), "
                      "zoom=1.25 (usuário (recomendada), usuário/Recommended)"),
            std::string::npos)
      << line;
}

TEST(Policies, TheClientReadsThemAtStartAndFollowsTheirChanges) {
  testing::FakeDesktop desktop;
  testing::TempFolder temp;
  desktop.folders.app = temp.path();
  // The settings file must be there before run_client starts, because the start itself reads it.
  write(temp.path() / "settings.json", R"({"config": {"pagina_inicial": "/mosaico"}})");
  desktop.policies = {machine({{"pagina_inicial", "/alarmes"}, {"iniciar_com_windows", true}})};
  // Guards roots_seen, because the probe may be called from another thread than the one that runs
  // the test.
  std::mutex mutex;
  std::vector<std::optional<fs::path>> roots_seen;
  std::string start_page, later_page, checked;
  // Goes through the private channel, as a real page does, and waits until the answer has filled
  // body. body must be empty on entry: with old text in it the wait would end at once.
  const auto call = [&desktop](const std::string& command, std::string& body) {
    desktop.channel_call({"POST", std::string(config::kPrivateOrigin), "/" + command, "{}"},
                         [&body](const ChannelResponse& r) { body = r.body; });
    EXPECT_TRUE(desktop.run_ui_until([&body] { return !body.empty(); })) << command;
  };
  desktop.while_running = [&] {
    call("get_settings", start_page);
    EXPECT_TRUE(desktop.change_policies({machine({{"raizes_adicionais", kRootsFile}})}));
    // Lets the UI loop deal with the changed policies before the settings are asked for again.
    desktop.run_ui();
    call("get_settings", later_page);
    call("check_connection", checked);  // the first, taken from the check made ahead
    checked.clear();
    // A check made ahead may have used the policies of the start. Only this second one is sure to
    // run with the new roots.
    call("check_connection", checked);
  };
  EXPECT_EQ(run_client(desktop, {},
                       {.probe =
                            [&](const std::optional<fs::path>& roots) {
                              std::lock_guard lock(mutex);
                              roots_seen.push_back(roots);
                              return false;
                            },
                        .end = [](int) {}}),
            0);
  // The check trusts the roots the policies name when it runs.
  ASSERT_FALSE(roots_seen.empty());
  // The last probe counts, not the first, since earlier ones may have run before the roots were
  // named.
  EXPECT_EQ(roots_seen.back(), fs::path(kRootsFile));
  EXPECT_NE(start_page.find(R"("pagina_inicial":"/alarmes")"), std::string::npos) << start_page;
  // The new set of policies names no start page, so the old fixed "/alarmes" is gone and the
  // user's "/mosaico" applies again.
  EXPECT_NE(later_page.find(R"("pagina_inicial":"/mosaico")"), std::string::npos) << later_page;
  // Start with the system was brought in line with the fixed value at start,
  // and left as it was once the policy went (the user's own choice is off).
  EXPECT_FALSE(desktop.fake_autostart().registered());
  const auto log = desktop.log.entries();
  // The entry is off at the end, as it would be if the policy had never acted; the log proves that
  // it was switched on in between.
  EXPECT_NE(std::ranges::find(log, "autostart.enable"), log.end());
}

}  // namespace
}  // namespace orvalis
