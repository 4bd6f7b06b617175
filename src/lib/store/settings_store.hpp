// The settings store: a JSON object of top-level members kept in memory and
// written to one file. The file is read once, at the first access; every
// write replaces it whole and atomically.
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

class SettingsStore {
 public:
  // `file` is absent when the per-user folder cannot be determined: then
  // nothing is read or written and every get finds nothing.
  explicit SettingsStore(std::optional<std::filesystem::path> file);

  bool available() const { return file_.has_value(); }

  std::optional<nlohmann::json> get(std::string_view key);
  void set(const std::string& key, nlohmann::json value);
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
  void load_once();  // with mutex_ held

  std::optional<std::filesystem::path> file_;
  std::mutex mutex_;
  bool loaded_ = false;
  nlohmann::json members_ = nlohmann::json::object();
};

}  // namespace orvalis
