// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace orvalis::testing {

class TempFolder {
 public:
  TempFolder() {
#ifdef _WIN32
    // No mkdtemp: a random name that nothing else has taken.
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
      auto name = std::filesystem::temp_directory_path() /
                  ("orvalis-test." + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(name)) path_ = name;
      if (attempt == 100) throw std::runtime_error("no temporary folder");
    }
#else
    std::string name = (std::filesystem::temp_directory_path() / "orvalis-test.XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name;
#endif
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    // A test may have left a folder read-only.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_directory(ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvalis::testing
