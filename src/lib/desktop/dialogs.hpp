// Native message boxes and two-answer questions.
#pragma once

#include <functional>
#include <string>

namespace orvalis {

enum class MessageKind { kInformation, kWarning, kError };

struct MessageBox {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::kInformation;
};

// A question with two answers, the first the one that agrees.
struct Question {
  std::string title;
  std::string text;
  std::string yes;
  std::string no;
};

// Message boxes and questions that never block the loop.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a message box with one OK button and returns at once; the answer
  // is not reported.
  virtual void show_message(const MessageBox& message) = 0;
  // Asks a question and returns at once; `answered` runs later on the UI
  // thread with true for `yes`, and false for `no` or a question closed
  // without an answer.
  virtual void ask(const Question& question, std::function<void(bool yes)> answered) = 0;
};

}  // namespace orvalis
