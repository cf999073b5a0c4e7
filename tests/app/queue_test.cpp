// Queues run through the dialog with stand-in tools: each source in turn through the same door as one
// file, one summary at the end, the targets that exist asked about once, and a close request that
// stops the queue.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "app/frameloom_dlg.h"
#include "fake_prompts.h"
#include "res/resource.h"
#include "support/fake_tools.h"
#include "support/mox_file.h"
#include "support/test_support.h"

namespace {

// Sources under a fresh root with stand-in tools, chosen together in the Open dialog of a dialog
// started in the root, as the program starts in the folder that holds its Tools. Their .mox files go
// beside them. Files are named by their sources' names.
struct QueueWithJob {
  QTemporaryDir root;
  QString start = QDir(root.path()).canonicalPath();
  QString videos = start + "/videos";
  FakePrompts prompts;
  CFrameloomDlg dlg{prompts, (start + "/Tools").toStdString()};

  // The video tool waits for the gate until Rewrite makes other tools.
  explicit QueueWithJob(const QStringList& names) {
    Rewrite(job_testing::FakeTools(8).Hold("0", Gate().toStdString()));
    QVERIFY(QDir(start).mkpath("videos"));
    QStringList sources;
    for (const QString& name : names) {
      QFile video(Source(name));
      QVERIFY(video.open(QIODevice::WriteOnly));
      video.write("not really a video");
      sources.append(Source(name));
    }
    dlg.OnInitDialog();
    dlg.show();
    prompts.Answer(sources);
    dlg.OnOpen();
  }

  void Rewrite(const job_testing::FakeToolsOptions& tools) { job_testing::WriteFakeTools(start.toStdString(), tools); }
  QString Source(const QString& name) const { return videos + "/" + name; }
  QString Target(const QString& name) const { return videos + "/" + name.chopped(4) + ".mox"; }
  QString Gate() const { return start + "/go"; }
  void OpenGate() const { QFile(Gate()).open(QIODevice::WriteOnly); }
  QString Status() const { return static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text(); }
  bool Enabled(int id) const { return dlg.GetDlgItem(id)->isEnabled(); }
  // The sources the tools were run for: the video tool's input of each run of the first stage.
  QStringList Converted() const {
    QStringList sources;
    for (const auto& run : job_testing::ReadToolLog(start.toStdString())) {
      if (run.at(0).ends_with("/mencoder.exe") && std::find(run.begin(), run.end(), "-ofps") != run.end()) {
        sources.append(QFileInfo(QString::fromStdString(run.at(1))).fileName());
      }
    }
    return sources;
  }
  // A whole file of the stand-ins' eight frames.
  bool Whole(const QString& name) const {
    const job_testing::MoxFile file = job_testing::ReadMoxFile(Target(name).toStdString());
    return file.error.empty() && file.pictures.size() == 8;
  }
  QString Text(const QString& name) const {
    QFile file(Target(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  void Write(const QString& name, const QByteArray& bytes) const {
    QFile file(Target(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  bool IntermediatesLeft() const {
    const QStringList left = QDir(videos).entryList({"*xrftemp.avi", "*.mp3"}, QDir::Files);
    return !left.isEmpty() || QDir(videos + "/temp").exists();
  }
};

}  // namespace

class QueueTest : public QObject {
  Q_OBJECT

 private slots:
  // Three sources, the second gone since it was chosen: the first and the third are converted one
  // after another, the second fails without stopping the queue, and one summary tells all three.
  void queueOfThreeWithAFailure() {
    QueueWithJob job({"a.avi", "b.mov", "c.mp4"});
    QVERIFY(QFile::remove(job.Source("b.mov")));
    // The video tool of the first file waits until the status line has been read.
    QString firstStatus;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (!job_testing::ReadToolLog(job.start.toStdString()).empty()) {
        poll.stop();
        firstStatus = job.Status();
        job.OpenGate();
      }
    });
    poll.start(10);
    QVERIFY(job.Enabled(IDOK));
    job.dlg.OnOK();

    // Before any frame is done nothing is said about the time left.
    QCOMPARE(firstStatus, QString("1. Make avi...\n第 1/3 个 a.avi"));
    QCOMPARE(job.Converted(), (QStringList{"a.avi", "c.mp4"}));
    QVERIFY(job.Whole("a.avi") && job.Whole("c.mp4"));
    QVERIFY(!QFile::exists(job.Target("b.mov")));
    QVERIFY(!job.IntermediatesLeft());
    QCOMPARE(job.prompts.messages,
             QStringList{"已转换 2 个文件, 跳过 0 个, 失败 1 个\n"
                         "失败: b.mov: 输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n"});
    QVERIFY(job.prompts.icons == std::vector{MessageIcon::kWarning});
    QCOMPARE(job.Status(), QString("已转换 2 个文件, 跳过 0 个, 失败 1 个"));
    QVERIFY(job.Enabled(IDC_OPEN) && !job.Enabled(IDC_SAVE) && !job.Enabled(IDOK));
    QVERIFY(job.prompts.questions.isEmpty());
  }

  // b.mox is there before the start (or not); a.mox appears while a.avi is converted. Replacing them
  // all replaces both; skipping keeps both and never starts b.mov; with none there, the one that
  // appears is kept; cancelling starts nothing.
  void existingTargets_data() {
    QTest::addColumn<bool>("bThere");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("started");
    QTest::addColumn<QStringList>("kept");   // whose target is still the user's file
    QTest::addColumn<QStringList>("whole");  // whose target is a whole new file
    QTest::addColumn<QStringList>("messages");
    const QStringList all{"a.avi", "b.mov", "c.mp4"};
    const QString appeared = "提示: a.avi: 转换期间目标文件 VIDEOS/a.mox 出现了, 保留它, 没有替换\n";
    QTest::newRow("replace them all") << true << int(ExistingTargets::kReplace) << true << all << QStringList() << all
                                      << QStringList{"已转换 3 个文件, 跳过 0 个, 失败 0 个\n"};
    QTest::newRow("skip them") << true << int(ExistingTargets::kSkip) << true << QStringList{"a.avi", "c.mp4"}
                               << QStringList{"a.avi", "b.mov"} << QStringList{"c.mp4"}
                               << QStringList{"已转换 1 个文件, 跳过 2 个, 失败 0 个\n" + appeared};
    QTest::newRow("none there") << false << int(ExistingTargets::kCancel) << false << all << QStringList{"a.avi"}
                                << QStringList{"b.mov", "c.mp4"}
                                << QStringList{"已转换 2 个文件, 跳过 1 个, 失败 0 个\n" + appeared};
    QTest::newRow("cancel") << true << int(ExistingTargets::kCancel) << true << QStringList() << QStringList{"b.mov"}
                            << QStringList() << QStringList();
  }
  void existingTargets() {
    QFETCH(bool, bThere);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(QStringList, started);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, whole);
    QFETCH(QStringList, messages);
    QueueWithJob job({"a.avi", "b.mov", "c.mp4"});
    if (bThere) job.Write("b.mov", "mine");
    job.prompts.existingTargets = static_cast<ExistingTargets>(answer);
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (!job_testing::ReadToolLog(job.start.toStdString()).empty()) {
        poll.stop();
        job.Write("a.avi", "mine");
        job.OpenGate();
      }
    });
    poll.start(10);
    job.dlg.OnOK();

    QCOMPARE(job.prompts.questions,
             asked ? QStringList{"目标文件夹 " + job.videos + " 里已经有: b.mox\n要全部替换, 还是跳过这些源文件?\n"}
                   : QStringList());
    QCOMPARE(job.Converted(), started);
    for (const QString& name : kept) QCOMPARE(job.Text(name), QString("mine"));
    for (const QString& name : whole) QVERIFY2(job.Whole(name), qPrintable(name));
    for (QString& message : messages) message.replace("VIDEOS", job.videos);
    QCOMPARE(job.prompts.messages, messages);
    // Nothing failed: the summary tells no fault.
    QVERIFY(job.prompts.icons == std::vector<MessageIcon>(messages.size(), MessageIcon::kInformation));
    // Cancelled, the queue is ready to start as before.
    const bool cancelled = messages.isEmpty();
    QCOMPARE(job.Enabled(IDOK), cancelled);
    QCOMPARE(job.Enabled(IDC_SAVE), cancelled);
    QVERIFY(job.Enabled(IDC_OPEN));
    QVERIFY(!job.IntermediatesLeft());
  }

  // Closing the window while the second file's video tool runs: that file is cancelled and leaves
  // nothing, the first file stays whole, the third never starts, and no summary is shown. The second
  // file's long name gives way in the status line, which keeps to its two lines.
  void closeDuringTheSecondFile() {
    const QString second = "b-" + QString(200, QLatin1Char('x')) + ".mov";
    QueueWithJob job({"a.avi", second, "c.mp4"});
    job.Rewrite(job_testing::FakeTools(8).StallFor("0", second.toStdString()));
    auto* status = static_cast<QLabel*>(job.dlg.GetDlgItem(IDC_STATUS));
    const auto stalled = job_testing::StalledToolPidFile(job.start.toStdString());
    QString statusWhileStalled;
    bool fits = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (std::filesystem::exists(stalled)) {
        poll.stop();
        statusWhileStalled = status->text();
        fits = status->heightForWidth(status->width()) <= status->height();
        job.dlg.close();
      }
    });
    poll.start(10);
    job.dlg.OnOK();

    QCOMPARE(job.dlg.result(), int(QDialog::Rejected));
    static const QRegularExpression kSecondFile(
        QStringLiteral("^1\\. Make avi\\.\\.\\.\\n第 2/3 个 b-x+…x+\\.mov · 剩余(不到 1 分钟|约 \\d+ 分钟)$"));
    QVERIFY2(kSecondFile.match(statusWhileStalled).hasMatch(), qPrintable(statusWhileStalled));
    QVERIFY(fits);
    QVERIFY(job.Whole("a.avi"));
    QVERIFY(!QFile::exists(job.Target(second)));
    QVERIFY(!job.IntermediatesLeft());
    QCOMPARE(job.Converted(), (QStringList{"a.avi", second}));
    QVERIFY(!QFile::exists(job.Target("c.mp4")));
    QVERIFY(testing_support::ChildProcesses().empty());
    QCOMPARE(job.prompts.messages, QStringList());
  }
};

QTEST_MAIN(QueueTest)
#include "queue_test.moc"
