#include "win32/policies.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "base/win32/text.hpp"

namespace orvalis::win32 {

namespace {

// Changes come in bursts (an editor, a policy refresh writing every value):
// the keys are read once the burst has been quiet this long.
constexpr DWORD kSettleMs = 300;
// The registry's limit on a value's name, and a text policy's own.
constexpr DWORD kMaxName = 16384;
constexpr DWORD kMaxData = 64 * 1024;

struct Place {
  HKEY hive;
  const wchar_t* hive_name;
  PolicyScope scope;
};
constexpr std::size_t kPlaceCount = 2;
const std::array<Place, kPlaceCount> kPlaces{{
    {HKEY_LOCAL_MACHINE, L"HKLM", PolicyScope::kMachine},
    {HKEY_CURRENT_USER, L"HKCU", PolicyScope::kUser},
}};

nlohmann::json value_of(DWORD type, const std::vector<BYTE>& data, DWORD size) {
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, data.data(), sizeof number);
    return number;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return narrow(text);
  }
  return nullptr;
}

std::optional<PolicyDocument> read_key(const Place& place, const std::wstring& path,
                                       PolicyLevel level) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(place.hive, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const UniqueKey key(opened);
  PolicyDocument document{.scope = place.scope,
                          .level = level,
                          .origin = narrow(std::wstring(place.hive_name) + L"\\" + path),
                          .registry = true};
  std::vector<wchar_t> name(kMaxName);
  std::vector<BYTE> data(kMaxData);
  for (DWORD index = 0;; ++index) {
    DWORD name_size = kMaxName;
    DWORD data_size = kMaxData;
    DWORD type = 0;
    const LSTATUS status = ::RegEnumValueW(key.get(), index, name.data(), &name_size, nullptr,
                                           &type, data.data(), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      // Too long for any policy: named, so that the log says which.
      document.values[narrow(std::wstring_view(name.data(), name_size))] = nullptr;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    // The key's default value has no name and is no policy.
    if (name_size == 0) continue;
    document.values[narrow(std::wstring_view(name.data(), name_size))] =
        value_of(type, data, data_size);
  }
  return document;
}

// The policy key when it exists, otherwise the nearest key above it, opened
// for change notifications.
UniqueKey open_to_watch(HKEY hive, std::wstring path) {
  while (true) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_NOTIFY, &opened) == ERROR_SUCCESS) {
      return UniqueKey(opened);
    }
    const auto slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return {};
    path.resize(slash);
  }
}

}  // namespace

PolicyDocuments read_registry_policies(const std::wstring& key) {
  PolicyDocuments documents;
  for (const auto& place : kPlaces) {
    if (auto fixed = read_key(place, key, PolicyLevel::kFixed)) {
      documents.push_back(std::move(*fixed));
    }
    if (auto recommended =
            read_key(place, key + L"\\" + kRecommendedSubkey, PolicyLevel::kRecommended)) {
      documents.push_back(std::move(*recommended));
    }
  }
  return documents;
}

RegistryPolicyWatcher::RegistryPolicyWatcher(std::wstring key, Post post,
                                             std::function<void(PolicyDocuments)> changed)
    : key_(std::move(key)),
      post_(std::move(post)),
      changed_(std::move(changed)),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (stop_) thread_ = std::thread([this] { watch(); });
}

RegistryPolicyWatcher::~RegistryPolicyWatcher() {
  if (stop_) ::SetEvent(stop_.get());
  if (thread_.joinable()) thread_.join();
}

void RegistryPolicyWatcher::watch() {
  std::array<UniqueHandle, kPlaceCount> changes;
  for (auto& change : changes) change.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  bool changed = false;
  while (true) {
    // Each notification fires once: the keys are opened and watched again,
    // the deeper key among them once it exists, before they are read.
    std::array<UniqueKey, kPlaceCount> keys;
    std::vector<HANDLE> waits{stop_.get()};
    for (std::size_t i = 0; i < kPlaces.size(); ++i) {
      keys[i] = open_to_watch(kPlaces[i].hive, key_);
      if (keys[i] && changes[i] &&
          ::RegNotifyChangeKeyValue(keys[i].get(), TRUE,
                                    REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                    changes[i].get(), TRUE) == ERROR_SUCCESS) {
        waits.push_back(changes[i].get());
      }
    }
    if (changed) {
      post_([changed = changed_, documents = read_registry_policies(key_)]() mutable {
        changed(std::move(documents));
      });
    }
    const DWORD woken =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_OBJECT_0 + 2) return;  // stopped, or failed
    if (::WaitForSingleObject(stop_.get(), kSettleMs) == WAIT_OBJECT_0) return;
    changed = true;
  }
}

}  // namespace orvalis::win32
