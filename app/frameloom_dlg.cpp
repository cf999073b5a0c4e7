#include "app/frameloom_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/about_dlg.h"
#include "app/resources.h"
#include "app/user_prompts.h"
#include "job/file_types.h"
#include "job/job_runner.h"
#include "platform/path.h"
#include "texts/report_text.h"

namespace {

const char kSourceFilters[] =
    "AVI file (*.avi)|*.avi|MOV file (*.mov)|*.mov|MP4 file (*.mp4)|*.mp4|ASF file (*.asf)|*.asf|"
    "WMV file (*.wmv)|*.wmv|3GP file (*.3gp)|*.3gp|All file(*.*)|*.*||";
const char kTargetFilters[] = "mox file (*.mox)|*.mox|All file(*.*)|*.*||";

const char kChooseSourceText[] = "请选源文件名(.avi, .mov, .mp4, .asf, .wmv, .3gp)";
const char kClickOkText[] = "请点确定";
const char kChooseTargetText[] = "请选目标文件(*.mox)";
const char kClickOkToStartText[] = "请点确开始";
const char kChooseSourceFileText[] = "请选源文件";

// "D:/clips/holiday.avi" -> "holiday.mox": the file name cut before its first dot.
QString SuggestedTargetName(const QString& sourcePath) {
  QString name = sourcePath.mid(sourcePath.lastIndexOf(QLatin1Char(kPathSeparator)) + 1);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name + QStringLiteral(".mox");
}

// The bar shows the job's steps themselves up to the most a bar holds, and a share of them beyond.
constexpr std::uint64_t kMostBarSteps = std::numeric_limits<int>::max();

bool IsDialogNavigationKey(int key) {
  return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter ||
         key == Qt::Key_Escape;
}

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// Each path, with a folder among them replaced by the videos of the six types directly in it, by
// name. `emptyFolders` gets the folders without one.
QStringList VideosOf(const QStringList& paths, QStringList& emptyFolders) {
  QStringList videos;
  for (const QString& path : paths) {
    if (!QFileInfo(path).isDir()) {
      videos.append(path);
      continue;
    }
    const QDir folder(path);
    bool found = false;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
      const QString file = folder.filePath(name);
      if (!IsSupportedSourceType(file.toStdString())) continue;
      videos.append(file);
      found = true;
    }
    if (!found) emptyFolders.append(path);
  }
  return videos;
}

QString NoVideosMessage(const QStringList& folders) {
  return QStringLiteral("文件夹里没有能支持类型的视频: %1\n").arg(folders.join(QStringLiteral(", ")));
}

// A path as the engine takes it, and back.
std::string EnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString PathText(const std::string& path) { return QFile::decodeName(path.c_str()); }

std::vector<std::string> EnginePaths(const QStringList& paths) {
  std::vector<std::string> enginePaths;
  for (const QString& path : paths) enginePaths.push_back(EnginePath(path));
  return enginePaths;
}

// Why the sources make no queue, a line for each fault, as the command line's batch finds them; the
// queue's folder is not chosen yet, so the targets are told by their names. Empty when they make one.
QString QueueRefusals(const QStringList& sources) {
  QString refusals;
  for (const Report& refusal : BatchRefusals(EnginePaths(sources), {})) refusals += ReportQText(refusal);
  return refusals;
}

// A queue's source box: how many files and the first names; its tooltip lists them all.
constexpr qsizetype kQueueNamesShown = 3;

QString QueueSourceText(const QStringList& sources) {
  QStringList names;
  for (qsizetype i = 0; i < std::min(sources.size(), kQueueNamesShown); ++i) names.append(FileName(sources[i]));
  if (sources.size() > kQueueNamesShown) names.append(QStringLiteral("…"));
  return QStringLiteral("%1 个文件: %2").arg(QString::number(sources.size()), names.join(QStringLiteral(", ")));
}

QString ExistingTargetsQuestion(const QString& folder, const QStringList& names) {
  return QStringLiteral("目标文件夹 %1 里已经有: %2\n要全部替换, 还是跳过这些源文件?\n")
      .arg(folder, names.join(QStringLiteral(", ")));
}

// Whole minutes, rounded; under one minute it says so.
QString TimeLeftText(double seconds) {
  if (seconds < 60) return QStringLiteral("剩余不到 1 分钟");
  return QStringLiteral("剩余约 %1 分钟").arg(std::lround(seconds / 60));
}

// "b.mov: " and what the job told.
QString Told(const QString& name, const Report& report) { return name + QStringLiteral(": ") + ReportQText(report); }

QString CountsText(const BatchCounts& counts) {
  return QStringLiteral("已转换 %1 个文件, 跳过 %2 个, 失败 %3 个")
      .arg(QString::number(counts.converted), QString::number(counts.skipped), QString::number(counts.failed));
}

// How a queue's files ended, summed up once it has ended: the counts, each failed file with its job's
// reason, then what else the jobs told (a warning of a converted file, a target that appeared
// meanwhile) as a note, since a queue runs on without a box for each.
QString QueueSummary(const Batch& queue) {
  const BatchSnapshot end = queue.Snapshot();
  QString failures;
  QString notes;
  for (std::size_t i = 0; i < end.ended.size(); ++i) {
    const QString name = FileName(PathText(queue.Files()[i].source));
    const JobResult& result = end.ended[i].result;
    if (result.outcome == JobOutcome::kFailed) {
      failures += QStringLiteral("失败: ") + (result.failure ? Told(name, *result.failure) : name + QLatin1Char('\n'));
    } else if (result.failure) {
      notes += QStringLiteral("提示: ") + Told(name, *result.failure);
    }
    for (const Report& notice : result.notices) notes += QStringLiteral("提示: ") + Told(name, notice);
  }
  return CountsText(end.counts) + QLatin1Char('\n') + failures + notes;
}

}  // namespace

CFrameloomDlg::CFrameloomDlg(UserPrompts& prompts, std::string toolsFolder)
    : QDialog(nullptr), m_hIcon(ApplicationIcon()), prompts_(prompts), toolsFolder_(std::move(toolsFolder)) {
  // Caption, system menu and frame; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  controls_ = BuildDialog(*this, kMainDialogTemplate);
  move(DialogUnits::Of(font()).ToPixelsX(kMainDialogTemplate.x),
       DialogUnits::Of(font()).ToPixelsY(kMainDialogTemplate.y));
  connect(static_cast<QPushButton*>(GetDlgItem(IDOK)), &QPushButton::clicked, this, &CFrameloomDlg::OnOK);
  connect(static_cast<QPushButton*>(GetDlgItem(IDC_OPEN)), &QPushButton::clicked, this, &CFrameloomDlg::OnOpen);
  connect(static_cast<QPushButton*>(GetDlgItem(IDC_SAVE)), &QPushButton::clicked, this, &CFrameloomDlg::OnSave);
  // Videos or a folder dropped on the window are chosen as with Open.
  setAcceptDrops(true);
}

CFrameloomDlg::~CFrameloomDlg() = default;

int CFrameloomDlg::DoModal(const QStringList& files) {
  OnInitDialog();
  if (!files.isEmpty()) {
    QStringList absolute;
    for (const QString& file : files) absolute.append(QFileInfo(file).absoluteFilePath());
    // Once the window shows, so that a refusal's box has its window.
    QTimer::singleShot(0, this, [this, absolute] { OnSourcesChosen(absolute); });
  }
  return exec();
}

void CFrameloomDlg::DoDataExchange() {
  if (!m_statusLabel) {
    m_statusLabel = static_cast<QLabel*>(GetDlgItem(IDC_STATUS));
    progressBar_ = static_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS));
  }
  auto* source = static_cast<QLineEdit*>(GetDlgItem(IDC_SOURCE));
  auto* target = static_cast<QLineEdit*>(GetDlgItem(IDC_TARGET));
  if (queueSources_.isEmpty()) {
    source->setText(m_sourcePath);
    source->setToolTip(QString());
    target->setText(m_targetPath);
    return;
  }
  source->setText(QueueSourceText(queueSources_));
  // From its start, where the count is.
  source->setCursorPosition(0);
  source->setToolTip(queueSources_.join(QLatin1Char('\n')));
  target->setText(queueFolder_);
}

bool CFrameloomDlg::OnInitDialog() {
  UpdateData();

  const QString aboutEntry = LoadString(IDS_ABOUTBOX);
  systemMenu_ = new QMenu(this);
  if (!aboutEntry.isEmpty()) {
    systemMenu_->addSeparator();
    QAction* about = systemMenu_->addAction(aboutEntry);
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
  }

  setWindowIcon(m_hIcon);
  EnableControl(IDC_SAVE, false);
  EnableControl(IDOK, false);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  SetStatusText(QString::fromUtf8(kChooseSourceText));
  return true;
}

void CFrameloomDlg::OnOpen() {
  const FileDialogRequest request{FileDialogRequest::Mode::Open, kSourceFilters, QString(), QString(),
                                  FileDialogFolder()};
  const QStringList chosen = prompts_.ChooseFiles(this, request);
  if (chosen.isEmpty()) return;
  OnSourcesChosen(chosen);
}

void CFrameloomDlg::OnSourcesChosen(const QStringList& chosen) {
  QStringList emptyFolders;
  const QStringList videos = VideosOf(chosen, emptyFolders);
  if (videos.isEmpty()) {
    prompts_.ShowMessage(this, NoVideosMessage(emptyFolders), MessageIcon::kWarning);
  } else if (videos.size() == 1) {
    OnSourceChosen(videos.front());
  } else {
    OnQueueChosen(videos);
  }
}

void CFrameloomDlg::OnSourceChosen(const QString& chosen) {
  EnterFolderOf(chosen);
  m_sourcePath = chosen;
  const std::string path = m_sourcePath.toStdString();
  if (!IsSupportedSourceType(path)) {
    prompts_.ShowMessage(this, ReportQText({.code = ReportCode::kUnsupportedSource, .path = path}), MessageIcon::kWarning);
    m_sourcePath.clear();
    UpdateData();
    return;
  }
  if (!queueSources_.isEmpty()) {
    // The queue's folder was its target; one source needs a target file confirmed.
    queueSources_.clear();
    EnableControl(IDOK, false);
  }
  UpdateData();
  EnableControl(IDC_SAVE, true);
  SetStatusText(QString::fromUtf8(m_targetPath.isEmpty() ? kChooseTargetText : kClickOkText));
}

void CFrameloomDlg::OnSave() {
  if (!queueSources_.isEmpty()) {
    OnSaveQueueFolder();
    return;
  }
  const FileDialogRequest request{FileDialogRequest::Mode::Save, kTargetFilters, QStringLiteral("mox"),
                                  SuggestedTargetName(m_sourcePath), FileDialogFolder()};
  const QStringList chosen = prompts_.ChooseFiles(this, request);
  if (chosen.isEmpty()) return;
  EnterFolderOf(chosen.front());
  m_targetPath = chosen.front();
  if (!IsSupportedTargetType(m_targetPath.toStdString())) {
    prompts_.ShowMessage(this, ReportQText({.code = ReportCode::kUnsupportedTarget, .path = m_targetPath.toStdString()}),
                         MessageIcon::kWarning);
    m_targetPath.clear();
    UpdateData();
    return;
  }
  UpdateData();
  EnableControl(IDOK, true);
  SetStatusText(QString::fromUtf8(m_sourcePath.isEmpty() ? kChooseSourceFileText : kClickOkToStartText));
}

template <typename Work>
void CFrameloomDlg::WhileConverting(Work work) {
  EnableControl(IDOK, false);
  EnableControl(IDC_SAVE, false);
  EnableControl(IDC_OPEN, false);
  // No dialog keyboard while a job runs: Tab, Enter and Escape do nothing, so that Escape cannot end
  // the dialog under a running job; only a close request can, and it cancels the job.
  waitingForWorker_ = true;
  qApp->installEventFilter(this);
  work();
  qApp->removeEventFilter(this);
  waitingForWorker_ = false;
  EnableControl(IDC_OPEN, true);
}

JobRequest CFrameloomDlg::RequestFor(const QString& source, const QString& target, ReplacePolicy replace) const {
  return JobRequest{.source = QFile::encodeName(source).toStdString(),
                    .target = QFile::encodeName(target).toStdString(),
                    .toolsFolder = toolsFolder_,
                    .replace = replace};
}

void CFrameloomDlg::OnOK() {
  if (!queueSources_.isEmpty()) {
    OnStartQueue();
    return;
  }
  WhileConverting([this] {
    // The user confirmed the target in the save dialog, which asks before a file is replaced.
    (void)runner_.Run(RequestFor(m_sourcePath, m_targetPath, ReplacePolicy::kReplace), *this);
  });
}

void CFrameloomDlg::OnQueueChosen(const QStringList& sources) {
  EnterFolderOf(sources.front());
  // A refused queue leaves the window as it was.
  if (const QString refusals = QueueRefusals(sources); !refusals.isEmpty()) {
    prompts_.ShowMessage(this, refusals, MessageIcon::kWarning);
    return;
  }
  queueSources_ = sources;
  queueFolder_ = QFileInfo(sources.front()).absolutePath();
  m_sourcePath.clear();
  m_targetPath.clear();
  UpdateData();
  EnableControl(IDC_SAVE, true);
  EnableControl(IDOK, true);
  SetStatusText(QString::fromUtf8(kClickOkToStartText));
}

void CFrameloomDlg::OnSaveQueueFolder() {
  const FileDialogRequest request{FileDialogRequest::Mode::Folder, "", QString(), QString(), FileDialogFolder()};
  const QStringList chosen = prompts_.ChooseFiles(this, request);
  if (chosen.isEmpty()) return;
  queueFolder_ = chosen.front();
  EnterFolder(queueFolder_);
  UpdateData();
  SetStatusText(QString::fromUtf8(kClickOkToStartText));
}

void CFrameloomDlg::OnStartQueue() {
  Batch queue(EnginePaths(queueSources_), EnginePath(queueFolder_));
  QStringList existing;
  for (const BatchFile& file : queue.Files()) {
    if (file.targetExisted) existing.append(FileName(PathText(file.target)));
  }
  // A target that appears while the queue runs is kept, unless the user chose to replace them all.
  ReplacePolicy replace = ReplacePolicy::kKeepExisting;
  if (!existing.isEmpty()) {
    switch (prompts_.AskAboutExistingTargets(this, ExistingTargetsQuestion(queueFolder_, existing))) {
      case ExistingTargets::kCancel:
        return;
      case ExistingTargets::kReplace:
        replace = ReplacePolicy::kReplace;
        break;
      case ExistingTargets::kSkip:
        // The queue skips each source whose target is kept.
        break;
    }
  }

  WhileConverting([&] {
    runningQueue_ = &queue;
    queue.Run(runner_, toolsFolder_, replace, *this, *this);
    runningQueue_ = nullptr;
  });
  // A close request stopped the queue and ends the window.
  if (runner_.Stopped()) return;
  const BatchCounts counts = queue.Snapshot().counts;
  SetStatusText(CountsText(counts));
  prompts_.ShowMessage(this, QueueSummary(queue), counts.failed > 0 ? MessageIcon::kWarning : MessageIcon::kInformation);
}

void CFrameloomDlg::OnFileBegin(std::size_t) {
  // The bar of the file before is no measure of this one.
  progressBar_->setValue(progressBar_->minimum());
  ShowQueueStatus();
}

void CFrameloomDlg::ShowQueueStatus() {
  const BatchSnapshot queue = runningQueue_->Snapshot();
  const QString position =
      QStringLiteral("第 %1/%2 个 ").arg(QString::number(queue.position + 1), QString::number(queue.fileCount));
  const QString timeLeft = queue.secondsLeft ? QStringLiteral(" · ") + TimeLeftText(*queue.secondsLeft) : QString();
  const QString name = FileName(PathText(runningQueue_->Files()[queue.position].source));
  // A long name gives way in its middle, so that the line keeps its place and its end.
  const QFontMetrics metrics(m_statusLabel->font());
  const int room = m_statusLabel->contentsRect().width() - metrics.horizontalAdvance(position + timeLeft);
  const QString line = position + metrics.elidedText(name, Qt::ElideMiddle, room) + timeLeft;
  SetStatusText(queue.stage ? QString::fromUtf8(StageText(*queue.stage)) + QLatin1Char('\n') + line : line);
}

bool CFrameloomDlg::eventFilter(QObject* watched, QEvent* event) {
  // The receiver is looked at before the event: the message pump's wake-ups pass this filter too,
  // and they are made on the worker's thread and handed over inside Qt, where no race detector sees
  // the handing; only the events of this window's widgets are read.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && widget->window() == this &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      IsDialogNavigationKey(static_cast<QKeyEvent*>(event)->key())) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CFrameloomDlg::OnConvertStage(Stage stage) {
  if (runningQueue_) {
    ShowQueueStatus();
    return;
  }
  SetStatusText(QString::fromUtf8(StageText(stage)));
}

void CFrameloomDlg::OnProgress(std::uint64_t done, std::uint64_t total) {
  // An empty range draws an empty bar, not Qt's busy indicator.
  if (total == 0) {
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    return;
  }
  const std::uint64_t steps = std::min(total, kMostBarSteps);
  progressBar_->setRange(0, static_cast<int>(steps));
  progressBar_->setValue(static_cast<int>(static_cast<unsigned __int128>(std::min(done, total)) * steps / total));
  if (runningQueue_) ShowQueueStatus();
}

void CFrameloomDlg::OnReport(const Report& report) {
  // A box would hold the queue up until it is dismissed; its summary tells the report instead.
  if (runningQueue_) return;
  prompts_.ShowMessage(this, ReportQText(report), MessageIcon::kWarning);
}

void CFrameloomDlg::closeEvent(QCloseEvent* event) {
  // OnClose decides whether the dialog ends; the event itself never closes it.
  event->ignore();
  OnClose();
}

void CFrameloomDlg::OnClose() {
  // While a job runs, the close request cancels it first: the tool is killed, the worker stops, and
  // what the job made is removed, with this thread still answering the job's messages meanwhile.
  // That holds from the job's first step, not only once its output is open, so that no conversion
  // goes on behind a closed window. A second request meanwhile does nothing more.
  runner_.Stop();
  // The default processing: the cancel command ends the dialog. Inside a running wait it is hidden
  // at once and ends when the start button's handler has returned.
  reject();
}

void CFrameloomDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (systemMenu_ && !systemMenu_->isEmpty()) systemMenu_->exec(event->globalPos());
}

void CFrameloomDlg::OnSysCommand(unsigned command) {
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.exec();
  }
}

void CFrameloomDlg::SetStatusText(QString text) { m_statusLabel->setText(text); }

void CFrameloomDlg::EnableControl(int id, bool enable) { GetDlgItem(id)->setEnabled(enable); }

void CFrameloomDlg::EnterFolderOf(const QString& path) { EnterFolder(QFileInfo(path).absolutePath()); }

void CFrameloomDlg::EnterFolder(const QString& path) {
  // A folder that has gone since leaves the work folder as it was.
  const QFileInfo folder(path);
  if (folder.isDir()) dialogFolder_ = folder.absoluteFilePath();
}

QString CFrameloomDlg::FileDialogFolder() const { return dialogFolder_.isEmpty() ? QDir::homePath() : dialogFolder_; }

QStringList CFrameloomDlg::DroppedSources(const QMimeData& data) const {
  // Never during a conversion, when Open is disabled too.
  if (!GetDlgItem(IDC_OPEN)->isEnabled() || !data.hasUrls()) return {};
  QStringList sources;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) return {};
    sources.append(url.toLocalFile());
  }
  return sources;
}

void CFrameloomDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedSources(*event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CFrameloomDlg::dropEvent(QDropEvent* event) {
  const QStringList sources = DroppedSources(*event->mimeData());
  if (sources.isEmpty()) return;
  event->acceptProposedAction();
  OnSourcesChosen(sources);
}
