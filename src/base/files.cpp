#include "base/files.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

#include "base/log.hpp"

namespace orvalis {

// Whether `name` is one of the temporary names a replace of a file named
// `file_name` makes; the naming is the platform's.
bool is_temporary_name(const std::string& file_name, const std::string& name);

namespace {

namespace fs = std::filesystem;

void log_refusal_once(const fs::path& file) {
  static std::mutex mutex;
  static std::set<fs::path> logged;
  std::lock_guard lock(mutex);
  if (!logged.insert(file).second) return;
  log::write("gravação recusada: " + file.string() +
             " não é um arquivo comum (nem um link para um); ele fica como está e as alterações "
             "valem só até o programa fechar");
}

}  // namespace

fs::path link_target(fs::path file) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(file, error))) break;
    auto target = fs::read_symlink(file, error);
    if (error) break;
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return file;
}

std::optional<fs::path> replaceable_file(const fs::path& path) {
  auto file = link_target(path);
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  if (fs::is_regular_file(status)) return file;
  if (status.type() == fs::file_type::not_found) {
    // A missing file: made where it belongs, its folder with it; a link's
    // target only in a folder that is already there.
    const bool linked = file != path;
    if (!linked || fs::is_directory(fs::symlink_status(file.parent_path(), error))) return file;
  }
  log_refusal_once(path);
  return std::nullopt;
}

int remove_leftover_temporaries(const fs::path& path) {
  int removed = 0;
  std::set<fs::path> folders;
  for (const auto& file : {path, link_target(path)}) {
    auto folder = file.parent_path();
    if (folder.empty()) folder = ".";
    if (!folders.insert(folder).second) continue;
    const auto file_name = file.filename().string();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code type_error;
      // Only regular files of the exact naming, never what a link points to.
      if (!is_temporary_name(file_name, it->path().filename().string()) ||
          !it->is_regular_file(type_error) || it->is_symlink(type_error)) {
        continue;
      }
      if (fs::remove(it->path(), type_error)) ++removed;
    }
  }
  return removed;
}

}  // namespace orvalis
