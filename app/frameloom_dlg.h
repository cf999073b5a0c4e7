#pragma once

// The main dialog: choose a source video and a target file, or several sources and the folder their
// .mox files go to, start the conversion and follow it in the status line and the progress bar.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "app/dialog_template.h"
#include "app/qt_event_loop.h"
#include "job/batch.h"
#include "job/job_runner.h"

class QLabel;
class QMimeData;
class QMenu;
class QProgressBar;
class UserPrompts;

class CFrameloomDlg : public QDialog, public JobObserver, public BatchObserver {
 public:
  // The prompts run the file dialogs and message boxes.
  // The tools are run from `toolsFolder`.
  CFrameloomDlg(UserPrompts& prompts, std::string toolsFolder);
  ~CFrameloomDlg() override;

  // Initialises the dialog and runs it modally until it ends; the window is gone when it returns. The
  // files the program was given (relative ones to the current directory) are chosen as the window
  // shows, as if dropped on it.
  int DoModal(const QStringList& files = {});

  // Handlers, by the control or message that calls them.
  bool OnInitDialog();
  void OnOK();
  void OnOpen();
  void OnSave();
  // Files and folders confirmed in the Open dialog, dropped on the window or given to the program: a
  // folder stands for the videos of the six types directly in it. One video is the source, as with
  // OnSourceChosen; several are a queue.
  void OnSourcesChosen(const QStringList& chosen);
  // One source confirmed.
  void OnSourceChosen(const QString& chosen);
  void OnConvertStage(Stage stage);
  void OnClose();
  void OnSysCommand(unsigned command);

  // What the running job tells the dialog: its stages in the status line, its progress on the bar,
  // its reports in boxes (a queue's are told in its summary); its console lines go nowhere, as in
  // every windowed run.
  void OnStage(Stage stage) override { OnConvertStage(stage); }
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void OnReport(const Report& report) override;
  void OnConsoleLine(const ConsoleLine&) override {}
  // A queue's file begins: the bar starts anew.
  void OnFileBegin(std::size_t index) override;
  void OnFileEnd(std::size_t) override {}

  void SetStatusText(QString text);
  QWidget* GetDlgItem(int id) const { return controls_.Find(id); }
  // The stand-in for the system menu, shown as the dialog's context menu.
  QMenu* SystemMenu() const { return systemMenu_; }
  bool IsConverting() const { return waitingForWorker_; }
  const std::string& ToolsFolder() const { return toolsFolder_; }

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
  // The file dialogs open in the confirmed file's folder from then on.
  void EnterFolderOf(const QString& path);
  QString FileDialogFolder() const;
  // Enters the folder itself.
  void EnterFolder(const QString& folder);
  // The local files and folders that a drop carries, while the Open button could take a file instead;
  // else none.
  QStringList DroppedSources(const QMimeData& data) const;
  // Runs `work`, one job or a queue of them, with the buttons disabled and the dialog keyboard off;
  // then enables Open.
  template <typename Work>
  void WhileConverting(Work work);
  JobRequest RequestFor(const QString& source, const QString& target, ReplacePolicy replace) const;

  // A queue: chosen (checked first), its folder chosen with Save, and run with the start button.
  void OnQueueChosen(const QStringList& sources);
  void OnSaveQueueFolder();
  void OnStartQueue();
  // The status line of a running queue: the stage, the file, the time left.
  void ShowQueueStatus();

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
  std::string toolsFolder_;
  // The folder of the file confirmed last; until then empty, and the file dialogs open in the home
  // folder rather than in the start directory with the Tools in it, of no use to the user.
  QString dialogFolder_;

  // The sources of a queue, two or more in the order chosen, and the folder their .mox files go to;
  // empty while one source is chosen, in m_sourcePath.
  QStringList queueSources_;
  QString queueFolder_;
  // The queue while it runs, whose snapshot the status line shows; null otherwise.
  const Batch* runningQueue_ = nullptr;
};
