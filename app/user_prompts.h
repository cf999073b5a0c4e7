#pragma once

// What the dialog asks of the user besides its own controls: choosing files, reading a message and
// answering a question. Tests put their own answers in its place.

#include <QString>
#include <QStringList>

class QWidget;

struct FileDialogRequest {
  // Open takes one file or several, Save one file, Folder one folder.
  enum class Mode { Open, Save, Folder };
  Mode mode;
  // Windows form: description|pattern|...||, as the file dialogs have always been given; empty for a
  // folder.
  const char* filters;
  QString defaultSuffix;    // appended to a name typed without one; empty for none
  QString initialFileName;  // empty for none
  QString folder;           // where the dialog opens
};

// A message box's icon: a warning for what went wrong, information for news that tells of no fault.
enum class MessageIcon { kWarning, kInformation };

// What becomes of a queue's targets that exist already.
enum class ExistingTargets { kReplace, kSkip, kCancel };

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  // The chosen full paths, in the order chosen; none when the user cancelled.
  virtual QStringList ChooseFiles(QWidget* owner, const FileDialogRequest& request) = 0;
  // A modal box with the text, an OK button and the icon; returns once dismissed.
  virtual void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) = 0;
  // A modal question with the text and three buttons: replace them all, skip their sources, or cancel.
  virtual ExistingTargets AskAboutExistingTargets(QWidget* owner, const QString& text) = 0;
};

// Qt's own file dialogs (not the desktop's, so that they run Qt's event loop and the worker's messages
// are answered meanwhile) and message boxes captioned as the main window is.
class QtUserPrompts : public UserPrompts {
 public:
  QStringList ChooseFiles(QWidget* owner, const FileDialogRequest& request) override;
  void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) override;
  ExistingTargets AskAboutExistingTargets(QWidget* owner, const QString& text) override;
};

// "AVI file (*.avi)|*.avi|All file(*.*)|*.*||" as Qt's filters. A description that already names its
// pattern in parentheses is kept as it is; "*.*" (every file on Windows) becomes "*".
QStringList ToQtFilters(const char* windowsFilters);
