// The settings store: a JSON object of top-level members kept in memory and
// written to one file, with the user's record ("config") held typed beside
// it. The file is read once, at the first access; every write replaces it
// whole and atomically.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/store/settings.hpp"

namespace orvalis {

class SettingsStore {
 public:
  // `file` is absent when the per-user folder cannot be determined: then
  // nothing is read or written and every get finds nothing.
  explicit SettingsStore(std::optional<std::filesystem::path> file);

  bool available() const { return file_.has_value(); }

  std::optional<nlohmann::json> get(std::string_view key);
  // Setting "config" sets the user's record as choices() gives it.
  void set(const std::string& key, nlohmann::json value);

  // The user's own record, decoded from "config" when the file is read or
  // "config" is set, never at a read: none when it does not decode (the
  // member itself stays in the file until the record is saved).
  StoredChoices choices();
  // The one way the user's record changes: "config" becomes `next` (a
  // member for each present choice) and the file is written. A field for
  // which `kept` answers true keeps its stored member as it is (`next`
  // holds its stored value); it is asked with the store's lock held, so it
  // must not reach the store. Nothing happens when the store is not
  // available; otherwise the record in memory changes even when the file
  // cannot be replaced, and the result says whether it was.
  bool save_choices(const StoredChoices& next,
                    const std::function<bool(std::string_view field)>& kept = {});
  // Writes the whole store now. Returns false when the file could not be
  // replaced; the in-memory values stay either way.
  bool write();

  // The text the store writes for an object: two-space indentation, one
  // member per line, members in ascending byte order, no final newline.
  static std::string encode(const nlohmann::json& object);
  // Reads a settings file: an object, or nothing when the file is missing,
  // unreadable, not a regular file, too large, not JSON or not an object.
  static std::optional<nlohmann::json> read_file(const std::filesystem::path& file);

 private:
  void load_once();      // with mutex_ held
  void decode_config();  // with mutex_ held
  bool write_locked();   // with mutex_ held

  std::optional<std::filesystem::path> file_;
  std::mutex mutex_;
  bool loaded_ = false;
  nlohmann::json members_ = nlohmann::json::object();
  StoredChoices choices_;
  bool config_decoded_ = false;  // "config" is there and decodes
};

// The user's record with the host defaults for what he never chose: the
// defaults on any problem.
Settings load_settings(SettingsStore& store);
// Every field stored as his; never reports a failure.
void save_settings(SettingsStore& store, const Settings& settings);

}  // namespace orvalis
