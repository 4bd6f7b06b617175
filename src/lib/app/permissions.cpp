/*
 * Settles page requests for permissions by origin first, then by an earlier answer, and only then
 * by asking the user. Callbacks waiting on an open question are gathered per kind and answered
 * together; the answer is kept in memory for later requests.
 */
#include "lib/app/permissions.hpp"

#include <utility>

#include "lib/core/config.hpp"

namespace orvalis {

namespace {

std::string what(Permission permission) {
  switch (permission) {
    case Permission::kCamera:
      return "à câmera";
    case Permission::kMicrophone:
      return "ao microfone";
    case Permission::kCameraAndMicrophone:
      return "à câmera e ao microfone";
    case Permission::kLocation:
      return "à sua localização";
    case Permission::kClipboardRead:
      break;
  }
  return "à área de transferência";
}

}  // namespace

Question permission_question(Permission permission) {
  return {.title = std::string(config::kProductName),
          .text = "O serviço pede acesso " + what(permission) + ".",
          .yes = "Permitir",
          .no = "Negar"};
}

void PermissionKeeper::request(PermissionRequest request) {
  if (!request.answer) return;
  if (request.origin != config::kServiceOrigin) return request.answer(false);
  if (const auto known = answers_.find(request.permission); known != answers_.end()) {
    return request.answer(known->second);
  }
  // A reference into the map, so the size below counts this request: 1 opens the question, 2 or
  // more joins it.
  auto& waiting = waiting_[request.permission];
  waiting.push_back(std::move(request.answer));
  if (waiting.size() > 1) return;  // its question is already open
  desktop_.ask(permission_question(request.permission),
               [this, permission = request.permission](bool allowed) {
                 // Stored before the callbacks run, so that a request made from inside one finds
                 // the answer.
                 answers_[permission] = allowed;
                 // The list is moved out first, so a callback cannot alter it while it is being
                 // walked.
                 auto answers = std::exchange(waiting_[permission], {});
                 for (auto& answer : answers) answer(allowed);
               });
}

}  // namespace orvalis
