// Watches the policy folders from a thread of its own: a file monitor on
// each of the two folders (a folder that does not exist yet is looked for
// every few seconds by GIO), and a moment after the last change the folders
// are read again there and handed to the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "lib/desktop/policy_source.hpp"

namespace orvalis::gtk {

// The folder this program reads its policies from (its "managed" and
// "recommended" folders): a value of the build, defined by each program
// (the product's own, and the tests' client's).
std::filesystem::path policy_folder();

class PolicyWatcher {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // `post` queues a task on the UI thread; `changed` runs there.
  PolicyWatcher(std::filesystem::path root, Post post,
                std::function<void(PolicyDocuments)> changed);
  // Stops the thread; no `changed` is queued after this.
  ~PolicyWatcher();

  PolicyWatcher(const PolicyWatcher&) = delete;
  PolicyWatcher& operator=(const PolicyWatcher&) = delete;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace orvalis::gtk
