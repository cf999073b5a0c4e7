#pragma once

// The file dialogs, message boxes and questions of the main dialog, answered by the test.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "app/user_prompts.h"

class FakePrompts : public UserPrompts {
 public:
  // The next file dialog's answer; a null string stands for Cancel.
  void Answer(QString path) { answers_.push_back(path.isNull() ? QStringList() : QStringList{path}); }
  // The next file dialog's answer: these files selected at once; none stands for Cancel.
  void Answer(QStringList paths) { answers_.push_back(std::move(paths)); }

  QStringList ChooseFiles(QWidget*, const FileDialogRequest& request) override {
    requests.push_back(request);
    if (answers_.empty()) return {};
    const QStringList answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  void ShowMessage(QWidget*, const QString& text, MessageIcon icon) override {
    messages.append(text);
    icons.push_back(icon);
    if (onMessage) onMessage(text);
  }

  ExistingTargets AskAboutExistingTargets(QWidget*, const QString& text) override {
    questions.append(text);
    return existingTargets;
  }

  std::vector<FileDialogRequest> requests;
  QStringList messages;
  std::vector<MessageIcon> icons;  // each message's
  std::function<void(const QString&)> onMessage;  // runs while the "box" is open
  QStringList questions;
  ExistingTargets existingTargets = ExistingTargets::kCancel;  // the answer to every question

 private:
  std::deque<QStringList> answers_;
};
