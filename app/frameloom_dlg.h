#pragma once

// The main dialog: choose a source video and a target file, start the conversion and follow it in the
// status line and the progress bar.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/dialog_template.h"
#include "app/qt_event_loop.h"
#include "job/job_runner.h"

class QLabel;
class QMimeData;
class QMenu;
class QProgressBar;
class UserPrompts;

class CFrameloomDlg : public QDialog, public JobObserver {
 public:
  // The prompts run the file dialogs and message boxes.
  explicit CFrameloomDlg(UserPrompts& prompts);
  ~CFrameloomDlg() override;

  // Initialises the dialog and runs it modally until it ends; the window is gone when it returns.
  int DoModal();

  // Handlers, by the control or message that calls them.
  bool OnInitDialog();
  void OnOK();
  void OnOpen();
  void OnSave();
  // A source confirmed in the Open dialog or dropped on the window.
  void OnSourceChosen(const QString& chosen);
  void OnConvertStage(Stage stage);
  void OnClose();
  void OnSysCommand(unsigned command);

  // What the running job tells the dialog: its stages in the status line, its progress on the bar,
  // its messages in boxes; its console lines go nowhere, as in every windowed run.
  void OnStage(Stage stage) override { OnConvertStage(stage); }
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void OnMessage(const std::string& text) override;
  void OnConsoleLine(const std::string&) override {}

  void SetStatusText(QString text);
  QWidget* GetDlgItem(int id) const { return controls_.Find(id); }
  // The stand-in for the system menu, shown as the dialog's context menu.
  QMenu* SystemMenu() const { return systemMenu_; }
  bool IsConverting() const { return waitingForWorker_; }
  // The folder the program started in, whose Tools folder holds the tools.
  const std::string& StartDirectory() const { return startDirectory_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Moves the members into the controls; the first call binds the status line and the progress bar.
  void DoDataExchange();
  void UpdateData() { DoDataExchange(); }
  void EnableControl(int id, bool enable);
  // The confirmed file's folder is the work folder of the next job, and the file dialogs open there
  // from then on.
  void EnterFolderOf(const QString& path);
  QString FileDialogFolder() const;
  // The one local file that a drop carries, while the Open button could take a file instead; else none.
  std::optional<QString> DroppedSource(const QMimeData& data) const;

  QLabel* m_statusLabel = nullptr;
  QString m_sourcePath;
  QString m_targetPath;
  QIcon m_hIcon;

  UserPrompts& prompts_;
  DialogControls controls_;
  QMenu* systemMenu_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  // The engine's door, on this thread's loop.
  QtEventLoop loop_;
  JobRunner runner_{loop_};
  bool waitingForWorker_ = false;
  std::string startDirectory_;
  // The folder of the file confirmed last; until then empty, and the file dialogs open in the home
  // folder rather than in the start directory with the Tools in it, of no use to the user.
  QString workFolder_;
};
