/*
 * Keeps the settings file's members in memory and writes them back as one whole object. Each
 * public member function that touches the contents takes the mutex and calls load_once before
 * anything else, so the first access reads the file. The "config" member lives twice, as JSON in
 * members_ and typed in choices_, and set and save_choices keep the two in step.
 */
#include "lib/store/settings_store.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/files.hpp"
#include "base/log.hpp"

namespace orvalis {

namespace {

// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Deeper nesting is refused before parsing, so that no later encoding of a
// kept member can recurse without bound.
constexpr int kMaxDepth = 64;

// Brackets inside strings do not count, which is why quotes and escapes are followed. The 64th
// open level passes and the 65th is refused; unbalanced text is left for the parser to reject.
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

// Counts names at every depth: {"a": 1, "b": {"c": 2}} gives 2 + 1 = 3. The recursion is bounded
// because read_file checks the nesting first.
std::size_t count_members(const nlohmann::json& value) {
  std::size_t count = value.is_object() ? value.size() : 0;
  if (value.is_structured()) {
    for (const auto& item : value) count += count_members(item);
  }
  return count;
}

}  // namespace

SettingsStore::SettingsStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::optional<nlohmann::json> SettingsStore::read_file(const std::filesystem::path& file) {
  const auto read = read_file_bounded(file, kMaxFileBytes);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  // JSON text carries no byte order mark.
  if (text.starts_with("\xEF\xBB\xBF") || !nesting_within_limit(text)) return std::nullopt;
  // A name given twice in one object makes the file ambiguous: refuse it
  // rather than guess which value was meant.
  std::size_t names = 0;
  // The callback counts names as they are read, while the parsed object keeps one member per name.
  // {"a": 1, "a": 2} thus gives 2 names against 1 member.
  auto json = nlohmann::json::parse(
      text,
      [&names](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::key) ++names;
        return true;
      },
      /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object() || count_members(json) != names) {
    return std::nullopt;
  }
  return json;
}

void SettingsStore::load_once() {
  if (loaded_) return;
  // Set before reading, so a missing or refused file is not tried again; the store then starts
  // from an empty object.
  loaded_ = true;
  if (!file_) return;
  if (auto json = read_file(*file_)) members_ = std::move(*json);
  decode_config();
}

void SettingsStore::decode_config() {
  const auto it = members_.find("config");
  auto decoded = it == members_.end() ? std::nullopt : choices_from_json(*it);
  config_decoded_ = decoded.has_value();
  choices_ = decoded.value_or(StoredChoices{});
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
  // Loading must come first, or a later load would replace members_ and lose the new value. The
  // change stays in memory until a write.
  load_once();
  members_[key] = std::move(value);
  if (key == "config") decode_config();
}

StoredChoices SettingsStore::choices() {
  std::lock_guard lock(mutex_);
  load_once();
  return choices_;
}

bool SettingsStore::save_choices(const StoredChoices& next,
                                 const std::function<bool(std::string_view)>& kept) {
  std::lock_guard lock(mutex_);
  load_once();
  if (!file_) return false;
  auto config = choices_to_json(next);
  if (kept && config_decoded_) {
    // config_decoded_ guarantees that "config" exists and is an object, so at() cannot throw here.
    const auto& stored = members_.at("config");
    for (auto it = config.begin(); it != config.end(); ++it) {
      // Copies the stored JSON itself, so a zoom stored as 1 is not rewritten as 1.0. Only fields
      // present in `next` are visited.
      if (kept(it.key()) && stored.contains(it.key())) *it = stored.at(it.key());
    }
  }
  members_["config"] = std::move(config);
  choices_ = next;
  config_decoded_ = true;
  return write_locked();
}

bool SettingsStore::write() {
  std::lock_guard lock(mutex_);
  load_once();
  return write_locked();
}

// Takes no lock itself: its callers already hold mutex_, which the same thread cannot lock twice.
bool SettingsStore::write_locked() {
  if (!file_) return false;
  if (replace_file_atomically(*file_, encode(members_))) return true;
  log::write("gravação recusada: " + file_->string() +
             " não pôde ser gravado; as configurações valem só até o programa fechar");
  return false;
}

Settings load_settings(SettingsStore& store) { return with_defaults(store.choices()); }

void save_settings(SettingsStore& store, const Settings& settings) {
  (void)store.save_choices(as_choices(settings));
}

std::string SettingsStore::encode(const nlohmann::json& object) {
  // Invalid UTF-8 becomes the replacement character, where the default handler would throw.
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvalis
