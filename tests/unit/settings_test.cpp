/*
 * Checks the settings record as JSON, the filter for its start page, and the store that keeps the
 * settings file in memory and writes it back. Most store tests put a file into a fresh temporary
 * folder, open a store on it, load or save, and compare the bytes on disk with the record in
 * memory. A store reads its file once and a write replaces the whole file, so a second store on
 * the same path plays the part of a new process. On POSIX systems two tests fork children, one to
 * save without write permission and one to be killed while saving.
 */
#include "lib/store/settings.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "lib/store/settings_store.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

// Binary mode leaves line endings alone, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string, not as an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folder must exist already: a stream that fails to open drops the text without a sign.
void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class TempFolder : public testing::TempFolder {
 public:
  // Only builds a path. Neither this folder nor the file is created here, so a test can begin with
  // a fresh profile and must call create_directories before it plants a file.
  fs::path app() const { return path() / "br.com.orvalis.desktop"; }
  fs::path file() const { return app() / "settings.json"; }
};

#ifndef _WIN32
// Runs `check` in a child process without root's power to write anywhere, so
// that a read-only folder is read-only. Returns the child's exit status.
int run_unprivileged(const std::function<int()>& check) {
  // The child reports through its exit status alone, since a gtest failure recorded in its copy of
  // the memory would be lost with it. It leaves by _exit so that it neither returns into the test
  // runner nor runs the parent's exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the user id is dropped, the process has no right left to change
    // its group. Status 90 means the drop itself failed and lies apart from the small codes that
    // the check returns.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is folded into the status the way shells do it: SIGSEGV, number 11, gives
  // 139, which no test can take for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Differs from the defaults in all eight fields, so a field that is lost or swapped on its way to
// the file and back breaks the comparison.
Settings custom() {
  Settings s;
  s.iniciar_com_windows = true;
  s.minimizar_bandeja = false;
  s.bloquear_retorno = true;
  s.som_alarme = false;
  s.silencio_inicio = "22:00";
  s.silencio_fim = "06:30";
  s.pagina_inicial = "/mosaico";
  s.zoom = 1.25;
  return s;
}

// A missing field takes its default and an unknown one is ignored, but a single field of the wrong
// type rejects the whole record. Null counts as a wrong type, not as a missing field. An integer
// is accepted for zoom, so 1 decodes to 1.0.
TEST(SettingsJson, DecodingFollowsTheRecordRules) {
  Settings zoom_only;
  zoom_only.zoom = 1.1;
  // Decoding checks types and not values: a zoom of 3 and a page without its leading slash come
  // through unchanged. Replacing an unacceptable path is left to sanitize_path.
  Settings unchecked;
  unchecked.zoom = 3.0;
  unchecked.pagina_inicial = "grade";
  Settings integer_zoom;
  integer_zoom.zoom = 1.0;
  const std::pair<const char*, std::optional<Settings>> cases[] = {
      {R"({})", Settings{}},
      {R"({"zoom": 1.1})", zoom_only},
      {R"({"zoom": 1})", integer_zoom},
      {R"({"zoom": 1, "outro": [1, 2]})", integer_zoom},
      {R"({"zoom": 3, "pagina_inicial": "grade"})", unchecked},
      {R"({"iniciar_com_windows": true, "minimizar_bandeja": false, "bloquear_retorno": true,
           "som_alarme": false, "silencio_inicio": "22:00", "silencio_fim": "06:30",
           "pagina_inicial": "/mosaico", "zoom": 1.25})",
       custom()},
      {R"({"zoom": "1.1"})", std::nullopt},
      {R"({"pagina_inicial": null})", std::nullopt},
      {R"({"som_alarme": "true"})", std::nullopt},
      {R"({"som_alarme": 0})", std::nullopt},
      {R"({"silencio_inicio": 22})", std::nullopt},
      {R"({"zoom": null})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("config")", std::nullopt},
      {R"(1.0)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(true)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // This parse throws on malformed text, so a typing error in the table fails the test and
    // cannot pass for an expected nullopt.
    EXPECT_EQ(settings_from_json(nlohmann::json::parse(text)), expected) << text;
  }
}

// The dumped text fixes the member order, so the encoder's object has to keep insertion order. The
// saved file differs here: its members are sorted by name, as the store tests show.
TEST(SettingsJson, EncodesInDeclarationOrderWithShortestZoom) {
  EXPECT_EQ(settings_to_json(Settings{}).dump(),
            R"({"iniciar_com_windows":false,"minimizar_bandeja":true,"bloquear_retorno":false,)"
            R"("som_alarme":true,"silencio_inicio":"","silencio_fim":"","pagina_inicial":"/grade",)"
            R"("zoom":1.0})");
  // A zoom is written with the fewest digits that read back as the same double, and a whole number
  // keeps its ".0". The sum 0.1 + 1.1 is not the double nearest to 1.2, so its long form must
  // survive without rounding.
  const std::pair<double, const char*> zooms[] = {
      {1.0, "1.0"}, {0.8, "0.8"}, {1.25, "1.25"}, {2.0, "2.0"}, {0.1 + 1.1, "1.2000000000000002"}};
  for (const auto& [zoom, text] : zooms) {
    Settings s;
    s.zoom = zoom;
    EXPECT_EQ(settings_to_json(s)["zoom"].dump(), text);
  }
}

// The path must start with a slash and hold only ASCII letters, digits, "_", "-" and further
// slashes, in at most 128 bytes. Anything else is replaced as a whole by "/grade"; nothing is
// trimmed, so "/grade?camera=2" does not merely lose its query, and "/a.b" does not become "/ab".
TEST(SanitizePath, AcceptsOnlyPlainServicePaths) {
  const std::string longest = "/" + std::string(127, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"/mosaico", "/mosaico"},
      {"/a_b-9/c", "/a_b-9/c"},
      {"//x", "//x"},
      {"/", "/"},
      {longest, longest},
      {longest + "a", "/grade"},  // 129 bytes
      {"", "/grade"},
      {"mosaico", "/grade"},
      {"/grade?camera=2", "/grade"},
      {"/grade#x", "/grade"},
      {"/c\xC3\xA2meras", "/grade"},  // a non-ASCII letter
      {"/a.b", "/grade"},
      {"/a b", "/grade"},
      {"/a%20b", "/grade"},
      {"/a&b=c", "/grade"},
      {"\\grade", "/grade"},
      {"https://evil.example", "/grade"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(sanitize_path(path), expected) << path;
}

TEST(SettingsStore, FreshProfileDefaultsThenOneSaveWritesTheWholeRecord) {
  TempFolder temp;
  SettingsStore store(temp.file());
  EXPECT_EQ(load_settings(store), Settings{});
  // Loading must leave no trace on disk; the folder appears with the first save.
  EXPECT_FALSE(fs::exists(temp.app()));

  save_settings(store, custom());
  // The exact text matters: two-space indent, sorted members and no newline at the end.
  EXPECT_EQ(read_text(temp.file()),
            "{\n"
            "  \"config\": {\n"
            "    \"bloquear_retorno\": true,\n"
            "    \"iniciar_com_windows\": true,\n"
            "    \"minimizar_bandeja\": false,\n"
            "    \"pagina_inicial\": \"/mosaico\",\n"
            "    \"silencio_fim\": \"06:30\",\n"
            "    \"silencio_inicio\": \"22:00\",\n"
            "    \"som_alarme\": false,\n"
            "    \"zoom\": 1.25\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_settings(store), custom());
  // A new store (a new process) reads the same record back.
  SettingsStore again(temp.file());
  EXPECT_EQ(load_settings(again), custom());
}

TEST(SettingsStore, ExitWriteWithNothingStoredLeavesAnEmptyObject) {
  TempFolder temp;
  SettingsStore store(temp.file());
  // The folder does not exist yet, so write() has to create it. An untouched store writes an empty
  // object and not a record of defaults, which would turn defaults into choices.
  EXPECT_TRUE(store.write());
  EXPECT_EQ(read_text(temp.file()), "{}");
}

TEST(SettingsStore, KeepsForeignMembersAndTheHintBesideConfig) {
  TempFolder temp;
  fs::create_directories(temp.app());
  write_text(temp.file(), R"({"tray_hint": true, "outro": {"b": [1, "x"], "a": null},
                              "config": {"zoom": 0.8, "velho": 1}})");
  SettingsStore store(temp.file());
  Settings loaded;
  loaded.zoom = 0.8;
  EXPECT_EQ(load_settings(store), loaded);
  // A save replaces "config" as a whole, so "velho" inside it disappears, while "outro" and
  // "tray_hint" beside it are written back with their values.
  save_settings(store, Settings{});
  EXPECT_EQ(read_text(temp.file()),
            "{\n"
            "  \"config\": {\n"
            "    \"bloquear_retorno\": false,\n"
            "    \"iniciar_com_windows\": false,\n"
            "    \"minimizar_bandeja\": true,\n"
            "    \"pagina_inicial\": \"/grade\",\n"
            "    \"silencio_fim\": \"\",\n"
            "    \"silencio_inicio\": \"\",\n"
            "    \"som_alarme\": true,\n"
            "    \"zoom\": 1.0\n"
            "  },\n"
            "  \"outro\": {\n"
            "    \"a\": null,\n"
            "    \"b\": [\n"
            "      1,\n"
            "      \"x\"\n"
            "    ]\n"
            "  },\n"
            "  \"tray_hint\": true\n"
            "}");
}

TEST(SettingsStore, ReadsTheFileOnceAndTheNextWriteReplacesOutsideChanges) {
  TempFolder temp;
  fs::create_directories(temp.app());
  write_text(temp.file(), R"({"config": {"zoom": 1.1}})");
  SettingsStore store(temp.file());
  EXPECT_EQ(load_settings(store).zoom, 1.1);
  // An outside change is neither seen nor merged. The store holds the object with zoom 1.1 from
  // its first read, and write() puts that object back, which removes the tray_hint added in
  // between. Two stores open on one file therefore overwrite each other.
  write_text(temp.file(), R"({"config": {"zoom": 0.9}, "tray_hint": true})");
  EXPECT_EQ(load_settings(store).zoom, 1.1);
  store.write();
  EXPECT_EQ(read_text(temp.file()).find("tray_hint"), std::string::npos);
}

TEST(SettingsStore, TheRecordIsTypedInMemoryWithWhatTheUserNeverChoseLeftAbsent) {
  TempFolder temp;
  fs::create_directories(temp.app());
  write_text(temp.file(), R"({"config": {"zoom": 1, "som_alarme": false, "velho": 1}})");
  SettingsStore store(temp.file());
  // Unlike Settings, this record leaves a field empty when the file does not name it, so a stored
  // value equal to the default, like this zoom of 1.0, still counts as chosen.
  StoredChoices own;
  own.zoom = 1.0;
  own.som_alarme = false;
  EXPECT_EQ(store.choices(), own);
  // Read from memory: the file changed under it is not read again.
  write_text(temp.file(), R"({"config": {"zoom": 1.5}})");
  EXPECT_EQ(store.choices(), own);
  // Setting "config" is setting the record; one that does not decode is
  // no record, while the member itself is kept as it is.
  store.set("config", {{"zoom", "1.5"}});
  EXPECT_EQ(store.choices(), StoredChoices{});
  EXPECT_EQ(load_settings(store), Settings{});
  store.set("config", {{"pagina_inicial", "/mosaico"}});
  StoredChoices page;
  page.pagina_inicial = "/mosaico";
  EXPECT_EQ(store.choices(), page);
}

TEST(SettingsStore, ASavedRecordWritesItsChoicesAndKeepsTheStoredFormOfKeptFields) {
  TempFolder temp;
  fs::create_directories(temp.app());
  write_text(temp.file(),
             R"({"tray_hint": true, "config": {"zoom": 1, "som_alarme": true, "velho": 1}})");
  SettingsStore store(temp.file());
  StoredChoices next;
  next.zoom = 1.0;
  next.som_alarme = false;
  next.pagina_inicial = "/alarmes";
  // The zoom is kept (a field the user cannot change): its member stays
  // the integer the file holds; the rest is written from the record.
  EXPECT_TRUE(store.save_choices(next, [](std::string_view field) { return field == "zoom"; }));
  // "velho" is not a field of the record and goes. The zoom stays "1" because the predicate keeps
  // the stored member itself, although the record holds the double 1.0.
  EXPECT_EQ(read_text(temp.file()),
            "{\n"
            "  \"config\": {\n"
            "    \"pagina_inicial\": \"/alarmes\",\n"
            "    \"som_alarme\": false,\n"
            "    \"zoom\": 1\n"
            "  },\n"
            "  \"tray_hint\": true\n"
            "}");
  EXPECT_EQ(store.choices(), next);
  // Without that, a whole number is written as the double it is.
  EXPECT_TRUE(store.save_choices(next));
  EXPECT_NE(read_text(temp.file()).find("\"zoom\": 1.0"), std::string::npos);
  // No per-user folder: nothing saved, nothing changed in memory.
  SettingsStore nowhere(std::nullopt);
  EXPECT_FALSE(nowhere.save_choices(next));
  EXPECT_EQ(nowhere.choices(), StoredChoices{});
}

// The store has to be stricter than the JSON library's defaults, which let a byte order mark and
// duplicate keys pass. One defect discards the whole file: the sound tray_hint in the byte order
// mark case must not be salvaged either.
TEST(SettingsStore, HostileFilesGiveDefaultsAndStayUntouchedUntilTheNextWrite) {
  const std::string valid = R"({"config": {"zoom": 1.5}, "tray_hint": true})";
  // Two literals need care when edited. The invalid UTF-8 one is split after \xFE because the
  // following "de" would be read as more hex digits. The one with a zero byte passes its length,
  // 15, because the constructor would otherwise stop at the zero.
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"array", R"([{"config": {"zoom": 1.5}}])"},
      {"byte order mark", "\xEF\xBB\xBF" + valid},
      {"duplicate keys", R"({"config": {"zoom": 1.5}, "config": {"zoom": 1.7}})"},
      {"duplicate nested keys", R"({"config": {"zoom": 1.5, "zoom": 1.7}})"},
      {"NaN", R"({"config": {"zoom": NaN}})"},
      {"1e400", R"({"config": {"zoom": 1e400}})"},
      {"invalid UTF-8",
       "{\"config\": {\"pagina_inicial\": \"/gr\xFF\xFE"
       "de\"}}"},
      {"deep nesting", "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"deep nesting, unbalanced", std::string(200000, '[')},
      {"not JSON", "config = zoom 1.5"},
      {"zero bytes inside", std::string("{\"config\"\0: {}}", 15)},
  };
  for (const auto& [name, contents] : files) {
    SCOPED_TRACE(name);
    TempFolder temp;
    fs::create_directories(temp.app());
    write_text(temp.file(), contents);
    SettingsStore store(temp.file());
    EXPECT_EQ(load_settings(store), Settings{});
    EXPECT_FALSE(store.get("tray_hint"));
    // Loading does not repair or delete a broken file, so its contents stay there for the user
    // until a save replaces them.
    EXPECT_EQ(read_text(temp.file()), contents);
    save_settings(store, custom());
    SettingsStore again(temp.file());
    EXPECT_EQ(load_settings(again), custom());
  }
}

TEST(SettingsStore, SomethingElseInTheFilesPlaceNeverHangsOrCrashes) {
  {
    TempFolder temp;
    fs::create_directories(temp.file());  // a folder named settings.json
    SettingsStore store(temp.file());
    EXPECT_EQ(load_settings(store), Settings{});
    save_settings(store, custom());  // cannot replace a folder; silent
    EXPECT_TRUE(fs::is_directory(temp.file()));
    // The failed write does not undo the change in memory, so the running program goes on with the
    // new record.
    EXPECT_EQ(load_settings(store), custom());
  }
#ifndef _WIN32  // no FIFO in a folder on Windows; devices: see the bounded read's test
  {
    TempFolder temp;
    fs::create_directories(temp.app());
    // Opening a FIFO for reading normally blocks until a writer appears; a plain open in the store
    // would hang the start of the program.
    ASSERT_EQ(::mkfifo(temp.file().c_str(), 0600), 0);
    SettingsStore store(temp.file());
    EXPECT_EQ(load_settings(store), Settings{});  // returns at once, no writer needed
    EXPECT_TRUE(fs::is_fifo(temp.file()));
  }
#endif
  {
    TempFolder temp;
    fs::create_directories(temp.app());
    { std::ofstream(temp.file()) << R"({"config": {"zoom": 1.5}})"; }
    // The braces above close the stream, so the text is on disk before the file grows. The added
    // part reads as zeros, and the valid object at the front must not be accepted on its own.
    fs::resize_file(temp.file(), std::uintmax_t{300} << 20);  // 300 MB, sparse
    const auto start = std::chrono::steady_clock::now();
    SettingsStore store(temp.file());
    EXPECT_EQ(load_settings(store), Settings{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(fs::file_size(temp.file()), std::uintmax_t{300} << 20);
  }
  {
    SettingsStore store(std::nullopt);  // the per-user folder is unknown
    EXPECT_EQ(load_settings(store), Settings{});
    save_settings(store, custom());
    // Without a path the record in memory stays at its defaults too, unlike the case above where a
    // folder blocks the file.
    EXPECT_EQ(load_settings(store), Settings{});
  }
}

#ifdef _WIN32
TEST(SettingsStore, ReadOnlyFolderSavesNothingAndKeepsTheNewRecordInMemory) {
  GTEST_SKIP() << "needs a folder its process cannot write to: on Windows only an ACL makes one, "
                  "and Wine enforces none";
}

TEST(SettingsStore, KilledMidSaveLeavesTheOldOrTheNewFileWhole) {
  GTEST_SKIP() << "forks; on Windows the writer is a process of its own, ended by "
                  "TerminateProcess (tests/win32)";
}
#else
TEST(SettingsStore, ReadOnlyFolderSavesNothingAndKeepsTheNewRecordInMemory) {
  TempFolder temp;
  fs::create_directories(temp.app());
  write_text(temp.file(), R"({"config": {"zoom": 0.9}})");
  // The child becomes user 65534, so the folders are handed to that user. With the owner's read
  // and execute bits alone, it can then list the folder and open the file but create nothing in
  // it.
  ASSERT_EQ(::chown(temp.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(temp.app().c_str(), 65534, 65534), 0);
  fs::permissions(temp.app(), fs::perms::owner_read | fs::perms::owner_exec);
  // Each failed step returns a number of its own, so the status compared below tells which one
  // broke.
  const int status = run_unprivileged([&] {
    SettingsStore store(temp.file());
    if (load_settings(store).zoom != 0.9) return 1;
    save_settings(store, custom());
    if (load_settings(store) != custom()) return 2;
    if (store.save_choices(as_choices(custom()))) return 5;  // the failure is told
    if (read_text(temp.file()) != R"({"config": {"zoom": 0.9}})") return 3;
    // The one entry allowed is settings.json itself: a save that fails may not leave a temporary
    // file behind.
    if (std::distance(fs::directory_iterator(temp.app()), fs::directory_iterator()) != 1) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(SettingsStore, KilledMidSaveLeavesTheOldOrTheNewFileWhole) {
  TempFolder temp;
  Settings a = custom();
  Settings b;
  b.pagina_inicial = "/" + std::string(100, 'b');
  b.silencio_inicio = std::string(4000, 'x');  // a larger file, a longer write
  {
    // A complete file must exist before the first round, as a child may be killed before it has
    // written anything.
    SettingsStore store(temp.file());
    save_settings(store, a);
  }
  // The fixed seed repeats the same delays in each run; where a kill lands still depends on the
  // machine.
  std::mt19937 random(20261216);
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      SettingsStore store(temp.file());
      // Never ends by itself. Even rounds save b and odd ones a, so the file keeps changing
      // between a long and a short record.
      for (int i = 0;; ++i) save_settings(store, i % 2 ? a : b);
    }
    // Waits from 0 to 19,999 microseconds, so that kills fall before, during and between saves.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const auto text = read_text(temp.file());
    // With exceptions turned off, a torn file gives a discarded value and the failure can name its
    // round.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << "round " << round << ": torn file";
    const auto record = settings_from_json(json["config"]);
    // Either record will do, since the kill may come before or after the replacement. A record
    // that does not decode is nullopt and equals neither.
    ASSERT_TRUE(record == a || record == b) << "round " << round;
  }
}
#endif

}  // namespace
}  // namespace orvalis
