/*
 * Drives a PermissionKeeper against a fake desktop that records questions instead of showing them.
 * Asker sends a request and keeps a slot for its answer; a test then answers the recorded question
 * through its callback and looks at the slots again. The keeper remembers answers between
 * requests, so a test that needs a fresh start makes a new Asker.
 */
#include "lib/app/permissions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/core/config.hpp"
#include "support/fake_desktop.hpp"

namespace orvalis {
namespace {

const std::string kService(config::kServiceOrigin);

struct Asker {
  testing::FakeDesktop desktop;
  PermissionKeeper keeper{desktop};
  // An empty slot means not answered yet, which is different from false, a denial.
  std::vector<std::optional<bool>> answers;

  // A request; its answer lands in answers[returned index].
  std::size_t request(Permission permission, const std::string& origin) {
    // The slot is added before the keeper is called, because the answer may arrive during that
    // call, as it does for a refused origin. The callback holds an index and not a reference,
    // since a later request can make the vector move its elements. It also holds this, so the
    // Asker must stay where it is while answers are pending.
    const auto index = answers.size();
    answers.emplace_back();
    keeper.request({.permission = permission,
                    .origin = origin,
                    .answer = [this, index](bool allowed) { answers[index] = allowed; }});
    return index;
  }
};

TEST(Permissions, OtherOriginsAreDeniedWithoutAQuestion) {
  Asker a;
  for (const auto* origin : {"https://outro.example", "null", "", "http://servico.invalid"}) {
    const auto i = a.request(Permission::kCamera, origin);
    EXPECT_EQ(a.answers[i], false) << origin;
  }
  // The service's host on another port or scheme is another origin.
  const auto port = a.request(Permission::kLocation, kService + ":8443");
  const auto plain =
      a.request(Permission::kLocation, "http://" + std::string(config::kServiceHost));
  EXPECT_EQ(a.answers[port], false);
  EXPECT_EQ(a.answers[plain], false);
  EXPECT_TRUE(a.desktop.questions.empty());
}

TEST(Permissions, TheServiceAsksOncePerKindAndTheAnswerHoldsForTheRun) {
  for (const bool allowed : {true, false}) {
    Asker a;
    const auto first = a.request(Permission::kCamera, kService);
    const auto meanwhile = a.request(Permission::kCamera, kService);
    ASSERT_EQ(a.desktop.questions.size(), 1u) << "one question while it is open";
    // This tests that the optional is empty; a denial would be a slot holding false.
    EXPECT_FALSE(a.answers[first]);
    const auto& question = a.desktop.questions[0].question;
    EXPECT_EQ(question.text, "O serviço pede acesso à câmera.");
    EXPECT_EQ(question.yes, "Permitir");
    EXPECT_EQ(question.no, "Negar");

    a.desktop.questions[0].answered(allowed);
    EXPECT_EQ(a.answers[first], allowed);
    EXPECT_EQ(a.answers[meanwhile], allowed);
    const auto later = a.request(Permission::kCamera, kService);
    EXPECT_EQ(a.answers[later], allowed);
    EXPECT_EQ(a.desktop.questions.size(), 1u) << "remembered, not asked again";

    // Another kind is its own question.
    const auto microphone = a.request(Permission::kMicrophone, kService);
    ASSERT_EQ(a.desktop.questions.size(), 2u);
    EXPECT_EQ(a.desktop.questions[1].question.text, "O serviço pede acesso ao microfone.");
    // The opposite answer shows that the kinds are remembered apart: when the camera is allowed,
    // the microphone is denied, and the other way round.
    a.desktop.questions[1].answered(!allowed);
    EXPECT_EQ(a.answers[microphone], !allowed);
  }
}

TEST(Permissions, EachKindNamesWhatIsAsked) {
  const std::pair<Permission, std::string> cases[] = {
      {Permission::kCameraAndMicrophone, "à câmera e ao microfone"},
      {Permission::kLocation, "à sua localização"},
      {Permission::kClipboardRead, "à área de transferência"},
  };
  for (const auto& [permission, what] : cases) {
    EXPECT_EQ(permission_question(permission).text, "O serviço pede acesso " + what + ".");
    EXPECT_EQ(permission_question(permission).title, config::kProductName);
  }
}

}  // namespace
}  // namespace orvalis
