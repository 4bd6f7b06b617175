// What pages may use besides notifications: the camera, the microphone,
// the location, reading the clipboard. The service's own pages ask the
// user, once per kind for the run; any other origin is denied.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/desktop/desktop.hpp"

namespace orvalis {

// The question put to the user for a permission the service asks for.
Question permission_question(Permission permission);

class PermissionKeeper {
 public:
  explicit PermissionKeeper(Desktop& desktop) : desktop_(desktop) {}

  // On the UI thread. Requests of the same kind that come while its
  // question is open get the same answer.
  void request(PermissionRequest request);

 private:
  Desktop& desktop_;
  std::map<Permission, bool> answers_;
  std::map<Permission, std::vector<std::function<void(bool)>>> waiting_;
};

}  // namespace orvalis
