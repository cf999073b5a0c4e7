// Whole conversions through the dialog with stand-in tools, and the worker's message boxes: the
// interface thread must answer the worker's and the listener's messages in every loop it runs. Qt's
// own file dialogs and question box, as the dialog asks for them.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "app/about_dlg.h"
#include "app/frameloom_app.h"
#include "app/frameloom_dlg.h"
#include "app/qt_event_loop.h"
#include "app/user_prompts.h"
#include "dialog_with_job.h"
#include "fake_prompts.h"
#include "res/resource.h"
#include "support/fake_tools.h"
#include "support/test_support.h"

namespace {

// Prompts whose message boxes are real ones; before each opens, a check is queued to run in its loop.
// The file dialogs are answered by the test.
class BoxPrompts : public FakePrompts {
 public:
  std::function<void()> whileOpen;
  void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) override {
    QTimer::singleShot(0, [this] { whileOpen(); });
    QtUserPrompts().ShowMessage(owner, text, icon);
  }
};

// What the modal box that `open` shows holds: its title, text, icon, whether it is modal on `owner`,
// and its buttons; `answer` then ends it.
QStringList BoxShown(QWidget& owner, const std::function<void()>& open, const std::function<void(QMessageBox&)>& answer) {
  QStringList seen;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    const auto end = qScopeGuard([&] { if (box->isVisible()) box->reject(); });
    seen << box->windowTitle() << box->text() << QString::number(box->icon())
         << QString::number(box->isModal() && box->parentWidget() == &owner);
    for (QAbstractButton* each : box->buttons()) seen << each->text();
    answer(*box);
  });
  open();
  return seen;
}

}  // namespace

class ConversionTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeConversionWithTheAboutBoxOpen() {
    DialogWithJob job("about-is-open");
    const QString& start = job.start;
    const QString gate = start + "/about-is-open";
    const QString& source = job.source;
    const QString& target = job.target;
    FakePrompts& prompts = job.prompts;
    CFrameloomDlg& dlg = job.dlg;
    QFile(start + "/videos/notes.txt").open(QIODevice::WriteOnly);  // the user's own file

    auto* status = static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS));
    auto* bar = static_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS));
    QStringList statuses;
    bool aboutOpened = false;
    bool completedWithAboutOpen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (statuses.isEmpty() || statuses.last() != status->text()) statuses.append(status->text());
      auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
      if (about) {
        QFile(gate).open(QIODevice::WriteOnly);
        const bool complete = status->text() == QLatin1String("5. Make complete");
        if (complete) completedWithAboutOpen = true;
        if (complete || !prompts.messages.isEmpty()) about->accept();
      } else if (!aboutOpened && status->text() == QLatin1String("1. Make avi...")) {
        aboutOpened = true;
        QTimer::singleShot(0, &dlg, [&] { dlg.OnSysCommand(IDM_ABOUTBOX); });
      }
    });
    poll.start(10);
    dlg.OnOK();
    poll.stop();
    statuses.append(status->text());
    statuses.removeDuplicates();

    QCOMPARE(prompts.messages, QStringList());
    QVERIFY(completedWithAboutOpen);
    // Sampled, so a short stage may pass unseen; what was seen came in order, and ended complete.
    const QStringList stages{"请点确开始",     "1. Make avi...", "2. Make MP3...",
                             "3. Make jpeg...", "4. Make mox...", "5. Make complete"};
    qsizetype next = 0;
    for (const QString& seen : statuses) {
      while (next < stages.size() && stages[next] != seen) ++next;
      QVERIFY2(next < stages.size(), qPrintable(statuses.join(" | ")));
    }
    QCOMPARE(statuses.last(), stages.last());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_OPEN))->isEnabled());

    QFile output(target);
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QByteArray bytes = output.readAll();
    QVERIFY(bytes.size() > 54);
    QVERIFY(bytes.left(54) != QByteArray(54, '\0'));
    const std::vector<std::uint8_t>& sound = job_testing::FakeSoundBytes();
    QVERIFY(bytes.endsWith(QByteArray(reinterpret_cast<const char*>(sound.data()), static_cast<qsizetype>(sound.size()))));
    QVERIFY(!QFile::exists(source + "xrftemp.avi") && !QFile::exists(source + ".mp3"));
    QVERIFY(!QDir(start + "/out/temp").exists());
    QVERIFY(QFile::exists(source) && QFile::exists(start + "/videos/notes.txt"));

    // Closing after a finished conversion ends the dialog and deletes nothing.
    dlg.close();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(QFile::exists(target));
  }

  // The window runs the Tools beside its own program file, whatever folder it was started in: here
  // stand-ins put beside this test program, with the current folder elsewhere.
  void toolsBesideTheProgramWhateverTheFolder() {
    const std::string tools = ToolsFolderBesideThisProgram();
    const QString programFolder = QCoreApplication::applicationDirPath();
    QCOMPARE(QString::fromStdString(tools), programFolder + "/Tools");
    QVERIFY(!QDir(programFolder + "/Tools").exists());
    job_testing::WriteFakeTools(programFolder.toStdString(), job_testing::FakeTools(8));
    const auto removeTools = qScopeGuard([&] {
      QDir(programFolder + "/Tools").removeRecursively();
      for (const char* file : {"/tool-log", "/fake-sound.mp3"}) QFile::remove(programFolder + file);
    });
    QTemporaryDir elsewhere;
    QVERIFY(QDir(elsewhere.path()).mkpath("videos"));
    const QString source = elsewhere.path() + "/videos/clip.avi";
    QVERIFY(QFile(source).open(QIODevice::WriteOnly));
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });

    FakePrompts prompts;
    CFrameloomDlg dlg(prompts, tools);
    dlg.OnInitDialog();
    prompts.Answer(source);
    dlg.OnOpen();
    prompts.Answer(elsewhere.path() + "/clip.mox");
    dlg.OnSave();
    dlg.OnOK();
    QCOMPARE(prompts.messages, QStringList());
    QVERIFY(QFile::exists(elsewhere.path() + "/clip.mox"));
    QCOMPARE(QString::fromStdString(job_testing::ReadToolLog(programFolder.toStdString()).front().front()),
             programFolder + "/Tools/mencoder.exe");
  }

  // Closing the window while the tool of the first stage runs: the tool is killed, and the output,
  // the intermediate files and the work folder are gone once the start button's wait returns.
  void closeDuringConversion() {
    DialogWithJob job("never");  // the video tool waits until it is killed
    const QString& source = job.source;
    CFrameloomDlg& dlg = job.dlg;
    auto* status = static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS));
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (status->text() == QLatin1String("1. Make avi...") &&
          !job_testing::ReadToolLog(job.start.toStdString()).empty()) {
        poll.stop();
        dlg.close();
      }
    });
    poll.start(10);
    dlg.OnOK();

    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(status->text(), QString("1. Make avi..."));
    QVERIFY(testing_support::ChildProcesses().empty());
    QVERIFY(!QFile::exists(job.target));
    QVERIFY(!QFile::exists(source + "xrftemp.avi") && !QFile::exists(source + ".mp3"));
    QVERIFY(!QDir(job.start + "/out/temp").exists());
    QVERIFY(QFile::exists(source));
    QCOMPARE(job.prompts.messages, QStringList());
  }

  // The job's box is shown on this thread, modal, as a warning with OK under the window's title,
  // with the job's own words.
  void jobMessageBox() {
    // The folders and tools of a job, in a dialog of its own whose boxes are real ones.
    DialogWithJob job("go");
    job.Rewrite(job_testing::FakeTools(8).Fail("0", "clip.avi: Invalid data found"));
    BoxPrompts prompts;
    CFrameloomDlg dlg(prompts, job.dlg.ToolsFolder());
    dlg.OnInitDialog();
    dlg.show();
    prompts.Answer(job.source);
    dlg.OnOpen();
    prompts.Answer(job.target);
    dlg.OnSave();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    prompts.whileOpen = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      modal = box->isModal() && box->parentWidget() == &dlg;
      box->accept();
    };
    dlg.OnOK();
    QCOMPARE(title, QStringLiteral("Frameloom"));
    QCOMPARE(text, QStringLiteral("这个文件无法作为视频读取: clip.avi: Invalid data found\n"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
  }

  // A message box shows the icon asked for: information for a queue's summary where nothing failed.
  void messageIcons_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("shown");
    QTest::newRow("warning") << int(MessageIcon::kWarning) << int(QMessageBox::Warning);
    QTest::newRow("information") << int(MessageIcon::kInformation) << int(QMessageBox::Information);
  }
  void messageIcons() {
    QFETCH(int, asked);
    QFETCH(int, shown);
    QDialog owner;
    owner.show();
    const QString text = "已转换 2 个文件, 跳过 0 个, 失败 0 个\n";
    const QStringList seen = BoxShown(
        owner, [&] { QtUserPrompts().ShowMessage(&owner, text, static_cast<MessageIcon>(asked)); },
        [](QMessageBox& box) { box.accept(); });
    QCOMPARE(seen.mid(0, 4), (QStringList{"Frameloom", text, QString::number(shown), "1"}));
    QCOMPARE(seen.size(), 5);
  }

  // Qt's file dialogs as the dialog asks for them: Open takes several files at once, Save one name
  // with the default suffix, Folder a folder.
  void realFileDialogs_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("chosen");  // under the folder
    QTest::newRow("open several") << int(FileDialogRequest::Mode::Open) << "\"a.avi\" \"b.mov\""
                                  << QStringList{"a.avi", "b.mov"};
    QTest::newRow("open one") << int(FileDialogRequest::Mode::Open) << "b.mov" << QStringList{"b.mov"};
    QTest::newRow("save") << int(FileDialogRequest::Mode::Save) << "new" << QStringList{"new.mox"};
    QTest::newRow("folder") << int(FileDialogRequest::Mode::Folder) << "sub" << QStringList{"sub"};
  }
  void realFileDialogs() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QStringList, chosen);
    QTemporaryDir root;
    const QString folder = QDir(root.path()).canonicalPath();
    QVERIFY(QDir(folder).mkpath("sub"));
    for (const char* name : {"a.avi", "b.mov"}) QVERIFY(QFile(folder + "/" + name).open(QIODevice::WriteOnly));
    const auto request = static_cast<FileDialogRequest::Mode>(mode);
    const bool isFolder = request == FileDialogRequest::Mode::Folder;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      const auto end = qScopeGuard([&] { if (dialog->isVisible()) dialog->reject(); });
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name);
      name->setText(typed);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QWidget owner;
    const QStringList answer = QtUserPrompts().ChooseFiles(
        &owner, FileDialogRequest{request, isFolder ? "" : "AVI file (*.avi)|*.avi|All file(*.*)|*.*||",
                                  request == FileDialogRequest::Mode::Save ? "mox" : "", QString(), folder});
    for (QString& path : chosen) path = folder + "/" + path;
    QCOMPARE(answer, chosen);
  }

  // The question about a queue's existing targets is a modal box on the dialog under the window's
  // title, with three buttons in Chinese; Enter skips, Escape cancels.
  void existingTargetsQuestion_data() {
    QTest::addColumn<QString>("button");  // clicked, or a key pressed
    QTest::addColumn<int>("answer");
    QTest::newRow("replace") << "全部替换" << int(ExistingTargets::kReplace);
    QTest::newRow("skip") << "全部跳过" << int(ExistingTargets::kSkip);
    QTest::newRow("cancel") << "取消" << int(ExistingTargets::kCancel);
    QTest::newRow("Enter") << "Enter" << int(ExistingTargets::kSkip);
    QTest::newRow("Escape") << "Escape" << int(ExistingTargets::kCancel);
  }
  void existingTargetsQuestion() {
    QFETCH(QString, button);
    QFETCH(int, answer);
    QDialog owner;
    owner.show();
    int given = -1;
    const QStringList seen = BoxShown(
        owner, [&] { given = int(QtUserPrompts().AskAboutExistingTargets(&owner, "目标文件夹 /v 里已经有: a.mox\n")); },
        [&](QMessageBox& box) {
          if (button == "Enter" || button == "Escape") {
            QTest::keyClick(&box, button == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
            return;
          }
          for (QAbstractButton* each : box.buttons()) {
            if (each->text() == button) each->click();
          }
        });
    QCOMPARE(given, answer);
    QCOMPARE(seen, (QStringList{"Frameloom", "目标文件夹 /v 里已经有: a.mox\n",
                                QString::number(QMessageBox::Question), "1", "全部替换", "全部跳过", "取消"}));
  }

  // What other threads hand to the interface thread runs in every loop that runs there, a message
  // box's included, so that a job's progress is shown while a box is open.
  void handedOverWorkRunsInAModalBox() {
    QtEventLoop loop;
    std::atomic<bool> ran{false};
    std::thread worker;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      worker = std::thread([&] { loop.Post([&] { ran = true; }); });
      QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 20000);
      box->accept();
    });
    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("open"), QMessageBox::Ok);
    box.exec();
    worker.join();
    QVERIFY(ran.load());
  }
};

QTEST_MAIN(ConversionTest)
#include "conversion_test.moc"
