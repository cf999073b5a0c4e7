#pragma once

// The main dialog: choose a source video and a target file, start the conversion and follow it in the
// status line and the progress bar.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <optional>

#include "app/dialog_template.h"
#include "job/job_runner.h"
#include "platform/progress_bar.h"
#include "platform/window_messages.h"

class QLabel;
class QMimeData;
class QMenu;
class QProgressBar;
class UserPrompts;

class CFrameloomDlg : public QDialog {
 public:
  // The prompts run the file dialogs and message boxes; the entry is the body of each job's worker.
  CFrameloomDlg(UserPrompts& prompts, JobEntry jobEntry);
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
  LRESULT OnConvertStage(WPARAM stage, LPARAM unused);
  void OnClose();
  void OnSysCommand(unsigned command, LPARAM unused);

  void SetStatusText(QString text);
  QWidget* GetDlgItem(int id) const { return controls_.Find(id); }
  // The stand-in for the system menu, shown as the dialog's context menu.
  QMenu* SystemMenu() const { return systemMenu_; }
  bool IsConverting() const { return waitingForWorker_; }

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
  // Makes the confirmed file's folder the current directory, where the file dialogs open from then on.
  void EnterFolderOf(const QString& path);
  QString FileDialogFolder() const;
  // The one local file that a drop carries, while the Open button could take a file instead; else none.
  std::optional<QString> DroppedSource(const QMimeData& data) const;
  LRESULT OnProgressMessage(UINT message, WPARAM wParam, LPARAM lParam);

  QLabel* m_statusLabel = nullptr;
  QString m_sourcePath;
  QString m_targetPath;
  QIcon m_hIcon;

  UserPrompts& prompts_;
  JobEntry jobEntry_;
  DialogControls controls_;
  QMenu* systemMenu_ = nullptr;
  // The engine's door, made by the first data exchange.
  std::optional<JobRunner> runner_;
  QProgressBar* progressBar_ = nullptr;
  ProgressState progressState_;
  bool waitingForWorker_ = false;
  // Until a confirmed file's folder has been entered, the current directory is the start directory
  // with the Tools in it, of no use to the user: the file dialogs open in the home folder instead.
  bool enteredChosenFolder_ = false;
};
