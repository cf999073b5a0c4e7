// Queues run through the dialog with stand-in tools: the shared table of a batch's rules with the
// question about the targets there and one summary at the end, the status line while a file converts,
// and a close request that stops the queue.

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
#include "support/batch_cases.h"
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
  // The shared table through the window: the sources chosen together and their folder with Save; the
  // targets there asked about once, the answer replacing them all or skipping their sources; one
  // summary at the end with the counts, each failed file with its job's reason and each target that
  // appeared meanwhile as a note, under the information icon unless a file failed.
  void batchRules_data() {
    QTest::addColumn<int>("index");
    const auto& cases = job_testing::BatchCases();
    for (std::size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name) << int(i);
  }
  void batchRules() {
    QFETCH(int, index);
    using job_testing::SourceEnd;
    const job_testing::BatchCase& c = job_testing::BatchCases().at(index);
    const job_testing::BatchCaseFolder folder(c);
    const QString output = QString::fromStdString(folder.Output().string());
    FakePrompts prompts;
    CFrameloomDlg dlg(prompts, folder.Tools().string());
    dlg.OnInitDialog();
    dlg.show();
    QStringList sources;
    for (const std::string& source : folder.SourcePaths()) sources.append(QString::fromStdString(source));
    prompts.Answer(sources);
    dlg.OnOpen();
    prompts.Answer(output);
    dlg.OnSave();
    prompts.existingTargets = c.replace ? ExistingTargets::kReplace : ExistingTargets::kSkip;
    dlg.OnOK();

    QStringList there;
    int converted = 0;
    int skipped = 0;
    int failed = 0;
    QString failures;
    QString notes;
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      const QString source = QString::fromStdString(c.sources[i]);
      const QString target = QString::fromStdString(folder.Target(i).string());
      if (std::find(c.existing.begin(), c.existing.end(), c.sources[i]) != c.existing.end()) {
        there.append(QFileInfo(target).fileName());
      }
      switch (c.ends[i]) {
        case SourceEnd::kConverted: ++converted; break;
        case SourceEnd::kFailed:
          ++failed;
          failures += "失败: " + source + ": 输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n";
          break;
        case SourceEnd::kKeptExisting: ++skipped; break;
        case SourceEnd::kKeptAppeared:
        case SourceEnd::kKeptAppearedBefore:
          ++skipped;
          notes += "提示: " + source + ": 转换期间目标文件 " + target + " 出现了, 保留它, 没有替换\n";
          break;
      }
    }
    QCOMPARE(prompts.questions,
             there.isEmpty() ? QStringList()
                             : QStringList{"目标文件夹 " + output + " 里已经有: " + there.join(", ") +
                                           "\n要全部替换, 还是跳过这些源文件?\n"});
    const QString counts = QString("已转换 %1 个文件, 跳过 %2 个, 失败 %3 个").arg(converted).arg(skipped).arg(failed);
    QCOMPARE(prompts.messages, QStringList{counts + "\n" + failures + notes});
    QVERIFY(prompts.icons == std::vector{failed > 0 ? MessageIcon::kWarning : MessageIcon::kInformation});
    QCOMPARE(static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text(), counts);
    QCOMPARE(QString::fromStdString(folder.FilesNotAsEnded()), QString());
  }

  // While a file converts the status line tells its stage, which file of how many it is, and (once
  // frames are coded) the time left; after the queue the window is ready for another.
  void statusWhileAFileConverts() {
    QueueWithJob job({"a.avi", "b.mov", "c.mp4"});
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
    QCOMPARE(job.Status(), QString("已转换 3 个文件, 跳过 0 个, 失败 0 个"));
    QVERIFY(job.Enabled(IDC_OPEN) && !job.Enabled(IDC_SAVE) && !job.Enabled(IDOK));
  }

  // Cancelled at the question about the targets there, the queue starts nothing and is ready to start
  // as before.
  void existingTargetsCancelled() {
    QueueWithJob job({"a.avi", "b.mov", "c.mp4"});
    job.Write("b.mov", "mine");
    job.prompts.existingTargets = ExistingTargets::kCancel;
    job.dlg.OnOK();

    QCOMPARE(job.prompts.questions,
             QStringList{"目标文件夹 " + job.videos + " 里已经有: b.mox\n要全部替换, 还是跳过这些源文件?\n"});
    QCOMPARE(job.Converted(), QStringList());
    QCOMPARE(job.Text("b.mov"), QString("mine"));
    QCOMPARE(job.prompts.messages, QStringList());
    QVERIFY(job.Enabled(IDOK) && job.Enabled(IDC_SAVE) && job.Enabled(IDC_OPEN));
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
