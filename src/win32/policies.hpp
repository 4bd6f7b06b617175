// The administrators' policies in the registry: the values of the policy key
// under HKEY_LOCAL_MACHINE (the machine's) and HKEY_CURRENT_USER (the
// user's), fixed, and of its subkey "Recommended" under each, recommended.
// REG_DWORD for booleans, REG_SZ for texts and for the zoom ("1.25").
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "base/win32/handles.hpp"
#include "lib/desktop/policy_source.hpp"

namespace orvalis::win32 {

inline constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Orvalis";
inline constexpr wchar_t kRecommendedSubkey[] = L"Recommended";

// One document for each of the four keys that exists: the machine's fixed,
// its recommended, the user's fixed, its recommended.
PolicyDocuments read_registry_policies(const std::wstring& key = kPolicyKey);

// Watches both hives' policy key (or, while it does not exist, the nearest
// key above it) from a thread of its own; a moment after a change, reads the
// policies again there and queues `changed` with them through `post`.
class RegistryPolicyWatcher {
 public:
  using Post = std::function<void(std::function<void()>)>;
  RegistryPolicyWatcher(std::wstring key, Post post, std::function<void(PolicyDocuments)> changed);
  // Stops the thread; nothing is queued after this.
  ~RegistryPolicyWatcher();

  RegistryPolicyWatcher(const RegistryPolicyWatcher&) = delete;
  RegistryPolicyWatcher& operator=(const RegistryPolicyWatcher&) = delete;

 private:
  void watch();

  std::wstring key_;
  Post post_;
  std::function<void(PolicyDocuments)> changed_;
  UniqueHandle stop_;
  std::thread thread_;
};

}  // namespace orvalis::win32
