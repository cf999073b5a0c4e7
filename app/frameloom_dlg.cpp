#include "app/frameloom_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <limits>
#include <unistd.h>

#include "app/about_dlg.h"
#include "app/resources.h"
#include "app/user_prompts.h"
#include "job/file_types.h"
#include "job/job_runner.h"
#include "job/stage_text.h"
#include "platform/path.h"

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

constexpr char kToolsFolderName[] = "Tools";

// The folder the program started in: the Tools folder is looked up under it for the rest of the run.
std::string CurrentDirectory() {
  char directory[PATH_MAX];
  return ::getcwd(directory, sizeof directory) ? std::string(directory) : std::string();
}

// The bar shows the job's steps themselves up to the most a bar holds, and a share of them beyond.
constexpr std::uint64_t kMostBarSteps = std::numeric_limits<int>::max();

bool IsDialogNavigationKey(int key) {
  return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter ||
         key == Qt::Key_Escape;
}

}  // namespace

CFrameloomDlg::CFrameloomDlg(UserPrompts& prompts)
    : QDialog(nullptr), m_hIcon(ApplicationIcon()), prompts_(prompts) {
  // Caption, system menu and frame; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  controls_ = BuildDialog(*this, kMainDialogTemplate);
  move(DialogUnits::Of(font()).ToPixelsX(kMainDialogTemplate.x),
       DialogUnits::Of(font()).ToPixelsY(kMainDialogTemplate.y));
  connect(static_cast<QPushButton*>(GetDlgItem(IDOK)), &QPushButton::clicked, this, &CFrameloomDlg::OnOK);
  connect(static_cast<QPushButton*>(GetDlgItem(IDC_OPEN)), &QPushButton::clicked, this, &CFrameloomDlg::OnOpen);
  connect(static_cast<QPushButton*>(GetDlgItem(IDC_SAVE)), &QPushButton::clicked, this, &CFrameloomDlg::OnSave);
  // A video dropped on the window is a source chosen as with Open.
  setAcceptDrops(true);
}

CFrameloomDlg::~CFrameloomDlg() = default;

int CFrameloomDlg::DoModal() {
  OnInitDialog();
  return exec();
}

void CFrameloomDlg::DoDataExchange() {
  if (!m_statusLabel) {
    m_statusLabel = static_cast<QLabel*>(GetDlgItem(IDC_STATUS));
    progressBar_ = static_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS));
  }
  static_cast<QLineEdit*>(GetDlgItem(IDC_SOURCE))->setText(m_sourcePath);
  static_cast<QLineEdit*>(GetDlgItem(IDC_TARGET))->setText(m_targetPath);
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
  startDirectory_ = CurrentDirectory();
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
  const std::optional<QString> chosen = prompts_.ChooseFile(this, request);
  if (!chosen) return;
  OnSourceChosen(*chosen);
}

void CFrameloomDlg::OnSourceChosen(const QString& chosen) {
  EnterFolderOf(chosen);
  m_sourcePath = chosen;
  const std::string path = m_sourcePath.toStdString();
  if (!IsSupportedSourceType(path)) {
    prompts_.ShowMessage(this, QString::fromStdString(UnsupportedSourceMessage(path)));
    m_sourcePath.clear();
    UpdateData();
    return;
  }
  UpdateData();
  EnableControl(IDC_SAVE, true);
  SetStatusText(QString::fromUtf8(m_targetPath.isEmpty() ? kChooseTargetText : kClickOkText));
}

void CFrameloomDlg::OnSave() {
  const FileDialogRequest request{FileDialogRequest::Mode::Save, kTargetFilters, QStringLiteral("mox"),
                                  SuggestedTargetName(m_sourcePath), FileDialogFolder()};
  const std::optional<QString> chosen = prompts_.ChooseFile(this, request);
  if (!chosen) return;
  EnterFolderOf(*chosen);
  m_targetPath = *chosen;
  if (!IsSupportedTargetType(m_targetPath.toStdString())) {
    prompts_.ShowMessage(this, QString::fromUtf8(kUnsupportedTargetMessage));
    m_targetPath.clear();
    UpdateData();
    return;
  }
  UpdateData();
  EnableControl(IDOK, true);
  SetStatusText(QString::fromUtf8(m_sourcePath.isEmpty() ? kChooseSourceFileText : kClickOkToStartText));
}

void CFrameloomDlg::OnOK() {
  EnableControl(IDOK, false);
  EnableControl(IDC_SAVE, false);
  EnableControl(IDC_OPEN, false);
  // No dialog keyboard while a job runs: Tab, Enter and Escape do nothing, so that Escape cannot end
  // the dialog under a running job; only a close request can, and it cancels the job.
  waitingForWorker_ = true;
  qApp->installEventFilter(this);
  const JobRequest request{.source = QFile::encodeName(m_sourcePath).toStdString(),
                           .target = QFile::encodeName(m_targetPath).toStdString(),
                           .workFolder = QFile::encodeName(workFolder_).toStdString(),
                           .toolsFolder = startDirectory_ + kPathSeparator + kToolsFolderName};
  // The user confirmed the target in the save dialog, which asks before a file is replaced.
  (void)runner_.Run(request, *this);
  qApp->removeEventFilter(this);
  waitingForWorker_ = false;
  EnableControl(IDC_OPEN, true);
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

void CFrameloomDlg::OnConvertStage(Stage stage) { SetStatusText(QString::fromUtf8(StageText(stage))); }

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
}

void CFrameloomDlg::OnMessage(const std::string& text) { prompts_.ShowMessage(this, QString::fromStdString(text)); }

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

void CFrameloomDlg::EnterFolderOf(const QString& path) {
  // A folder that has gone since leaves the work folder as it was.
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (folder.isDir()) workFolder_ = folder.absoluteFilePath();
}

QString CFrameloomDlg::FileDialogFolder() const { return workFolder_.isEmpty() ? QDir::homePath() : workFolder_; }

std::optional<QString> CFrameloomDlg::DroppedSource(const QMimeData& data) const {
  // Never during a conversion, when Open is disabled too.
  if (!GetDlgItem(IDC_OPEN)->isEnabled() || !data.hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data.urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  return urls.front().toLocalFile();
}

void CFrameloomDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedSource(*event->mimeData())) event->acceptProposedAction();
}

void CFrameloomDlg::dropEvent(QDropEvent* event) {
  const std::optional<QString> source = DroppedSource(*event->mimeData());
  if (!source) return;
  event->acceptProposedAction();
  OnSourceChosen(*source);
}
