// The main dialog's states, texts and messages, with the file dialogs and message boxes answered by
// the test and, where a job runs, stand-ins for the tools.

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/frameloom_dlg.h"
#include "dialog_with_job.h"
#include "fake_prompts.h"
#include "res/resource.h"
#include "support/fake_tools.h"

namespace {

// These are the status line's texts and the two refusal messages. A source refusal follows the
// path's last four characters in lower case, or the whole path when it is shorter, as the rows
// below show.
const QString kChooseSource = QStringLiteral("请选源文件名(.avi, .mov, .mp4, .asf, .wmv, .3gp)");
const QString kChooseTarget = QStringLiteral("请选目标文件(*.mox)");
const QString kClickOk = QStringLiteral("请点确定");
const QString kClickOkToStart = QStringLiteral("请点确开始");
const QString kChooseSourceFile = QStringLiteral("请选源文件");
const QString kSourceRefusal = QStringLiteral("不是支持的文件类型, 请重新输入能支持类型的单个文件\n");
const QString kTargetRefusal =
    QStringLiteral("保存文件类型不对， 只能是mox， 请不要随意更改文件类型。 请重新输入保存的文件名\n");

}  // namespace

// init and cleanup give each test function fresh prompts and a fresh dialog, so no row sees
// another row's state.
class DialogTest : public QObject {
  Q_OBJECT

 private:
  // The dialog is built on *prompts_, so cleanup destroys the dialog before the prompts it was
  // given.
  std::unique_ptr<FakePrompts> prompts_;
  std::unique_ptr<CFrameloomDlg> dlg_;

  // The static casts take for granted that each id's widget is of the class its control kind is
  // shown with: push button, label, line edit or progress bar.
  QPushButton* Button(int id) const { return static_cast<QPushButton*>(dlg_->GetDlgItem(id)); }
  QString Status() const { return static_cast<QLabel*>(dlg_->GetDlgItem(IDC_STATUS))->text(); }
  QString Box(int id) const { return static_cast<QLineEdit*>(dlg_->GetDlgItem(id))->text(); }
  QProgressBar* Bar() const { return static_cast<QProgressBar*>(dlg_->GetDlgItem(IDC_PROGRESS)); }

  // Drops the URLs on the dialog as a file manager does: the drop follows only an accepted enter.
  // True when the drop was taken.
  static bool DropOn(CFrameloomDlg& dlg, const QList<QUrl>& urls, bool enterFirst = true) {
    // The enter and the drop share one QMimeData and are both aimed at the dialog's centre.
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = dlg.rect().center();
    if (enterFirst) {
      QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&dlg, &enter);
      // A refused enter ends here and the drop is never sent, as a file manager would not send it.
      if (!enter.isAccepted()) return false;
    }
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    return drop.isAccepted();
  }
  bool Drop(const QList<QUrl>& urls, bool enterFirst = true) { return DropOn(*dlg_, urls, enterFirst); }

  // "open:PATH" or "save:PATH" confirms PATH in that file dialog, "open:PATH|..." those files at once;
  // "open" or "save" alone cancels it. "drop:PATH|..." drops those files, or URLs where they name their
  // scheme, on the window.
  void Run(const QStringList& steps) {
    // Each step is split at its first colon into the button before it and the items after it,
    // separated by |.
    for (const QString& step : steps) {
      const qsizetype colon = step.indexOf(QLatin1Char(':'));
      const QString button = colon < 0 ? step : step.left(colon);
      const QStringList items = step.mid(colon + 1).split(QLatin1Char('|'));
      if (button == QLatin1String("drop")) {
        QList<QUrl> urls;
        for (const QString& item : items) {
          // An item with :// is sent as that URL, so a row can drop something that is no local
          // file; every other item becomes a file URL.
          urls.append(item.contains(QLatin1String("://")) ? QUrl(item) : QUrl::fromLocalFile(item));
        }
        Drop(urls);
        continue;
      }
      // For open or save without a colon, the items are ignored and an empty answer is given,
      // which cancels the file dialog.
      prompts_->Answer(colon < 0 ? QStringList() : items);
      // Any button other than open, save included, runs the Save handler.
      if (button == QLatin1String("open")) {
        dlg_->OnOpen();
      } else {
        dlg_->OnSave();
      }
    }
  }

  // A dialog whose tools no test here runs.
  void MakeDialog() {
    // The tools folder given does not exist. The tests that run a job build their own dialog
    // through DialogWithJob.
    dlg_ = std::make_unique<CFrameloomDlg>(*prompts_, "/no/Tools");
    // The dialog is set up and shown without DoModal, so the test can call its handlers directly.
    dlg_->OnInitDialog();
    dlg_->show();
  }

 private slots:
  void init() {
    prompts_ = std::make_unique<FakePrompts>();
    MakeDialog();
  }
  void cleanup() {
    dlg_.reset();
    prompts_.reset();
  }

  // Each row runs its steps on a fresh dialog. It then gives whether Open, Save and start are on,
  // the status line, both boxes, and every message shown, in order.
  void stateTable_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sourceBox");
    QTest::addColumn<QString>("targetBox");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    // Before any step, only Open is on.
    QTest::newRow("initialised") << none << true << false << false << kChooseSource << QString() << QString() << none;
    QTest::newRow("source kept as chosen, upper case accepted")
        << QStringList{"open:/d/Video/CLIP.AVI"} << true << true << false << kChooseTarget
        << QString("/d/Video/CLIP.AVI") << QString() << none;
    // Each of the other five supported types is taken as the avi is.
    for (const char* type : {"mov", "mp4", "asf", "wmv", "3gp"}) {
      const QString path = QStringLiteral("/v/clip.") + QLatin1String(type);
      QTest::newRow(type) << QStringList{"open:" + path} << true << true << false << kChooseTarget << path
                          << QString() << none;
    }
    // Only the last four characters are checked, and for .mpeg they are mpeg, which names no
    // supported type.
    QTest::newRow("source refused by its last four characters")
        << QStringList{"open:/d/movie.mpeg"} << true << false << false << kChooseSource << QString() << QString()
        << QStringList{"mpeg" + kSourceRefusal};
    QTest::newRow("source with a further extension refused")
        << QStringList{"open:/d/clip.avi.txt"} << true << false << false << kChooseSource << QString() << QString()
        << QStringList{".txt" + kSourceRefusal};
    // The three-character path /aV is shown whole and in lower case, as /av.
    QTest::newRow("path shorter than four characters compared whole")
        << QStringList{"open:/aV"} << true << false << false << kChooseSource << QString() << QString()
        << QStringList{"/av" + kSourceRefusal};
    // Four Chinese characters count as four, though each takes several bytes in UTF-8.
    QTest::newRow("last four are characters, not bytes")
        << QStringList{"open:/片子/夏天的片子"} << true << false << false << kChooseSource << QString() << QString()
        << QStringList{"天的片子" + kSourceRefusal};
    QTest::newRow("target after source")
        << QStringList{"open:/v/a.avi", "save:/v/a.mox"} << true << true << true << kClickOkToStart
        << QString("/v/a.avi") << QString("/v/a.mox") << none;
    QTest::newRow("target in upper case accepted")
        << QStringList{"open:/v/a.avi", "save:/v/CLIP.MOX"} << true << true << true << kClickOkToStart
        << QString("/v/a.avi") << QString("/v/CLIP.MOX") << none;
    QTest::newRow("target refused")
        << QStringList{"open:/v/a.avi", "save:/v/clip.mox.bak"} << true << true << false << kChooseTarget
        << QString("/v/a.avi") << QString() << QStringList{kTargetRefusal};
    // The refused Open empties the source box, while Save and start stay on and the target is
    // kept.
    QTest::newRow("refused source keeps save and start")
        << QStringList{"open:/v/a.avi", "save:/v/a.mox", "open:/v/b.txt"} << true << true << true
        << kClickOkToStart << QString() << QString("/v/a.mox") << QStringList{".txt" + kSourceRefusal};
    // With the source refused first, a confirmed target turns start on, yet the status asks for a
    // source.
    QTest::newRow("target without a source")
        << QStringList{"open:/v/a.avi", "open:/v/b.txt", "save:/v/a.mox"} << true << true << true
        << kChooseSourceFile << QString() << QString("/v/a.mox") << QStringList{".txt" + kSourceRefusal};
    // A target kept from before makes a newly taken source ready at once, under the shorter status
    // text.
    QTest::newRow("new source with a target set")
        << QStringList{"open:/v/a.avi", "save:/v/a.mox", "open:/v/b.mov"} << true << true << true << kClickOk
        << QString("/v/b.mov") << QString("/v/a.mox") << none;
    // A cancelled file dialog leaves everything as it was.
    QTest::newRow("open cancelled")
        << QStringList{"open:/v/a.avi", "open"} << true << true << false << kChooseTarget << QString("/v/a.avi") << QString()
        << none;
    QTest::newRow("save cancelled")
        << QStringList{"open:/v/a.avi", "save:/v/a.mox", "save"} << true << true << true << kClickOkToStart
        << QString("/v/a.avi") << QString("/v/a.mox") << none;
    // A file dropped on the window is a source confirmed as with Open.
    QTest::newRow("dropped source")
        << QStringList{"drop:/d/Video/CLIP.AVI"} << true << true << false << kChooseTarget
        << QString("/d/Video/CLIP.AVI") << QString() << none;
    QTest::newRow("dropped source refused by its type")
        << QStringList{"drop:/d/movie.mpeg"} << true << false << false << kChooseSource << QString() << QString()
        << QStringList{"mpeg" + kSourceRefusal};
    QTest::newRow("dropped source with a target set")
        << QStringList{"open:/v/a.avi", "save:/v/a.mox", "drop:/v/b.mov"} << true << true << true << kClickOk
        << QString("/v/b.mov") << QString("/v/a.mox") << none;
    // Several sources make a queue, whose .mox files go to the first one's folder unless Save chooses
    // another: start is on at once.
    QTest::newRow("two files dropped at once make a queue")
        << QStringList{"drop:/v/a.avi|/v/b.avi"} << true << true << true << kClickOkToStart
        << QString("2 个文件: a.avi, b.avi") << QString("/v") << none;
    // The source box gives the count and the first three names, then an ellipsis. The target box
    // holds the first source's folder, /v, although b.MOV lies in /w.
    QTest::newRow("files chosen together in Open make a queue, its first names shown")
        << QStringList{"open:/v/a.avi|/w/b.MOV|/v/c.mp4|/v/d.3gp"} << true << true << true << kClickOkToStart
        << QString("4 个文件: a.avi, b.MOV, c.mp4, …") << QString("/v") << none;
    QTest::newRow("names that differ before their type make a queue")
        << QStringList{"open:/v/clip.part1.avi|/v/clip.part2.avi"} << true << true << true << kClickOkToStart
        << QString("2 个文件: clip.part1.avi, clip.part2.avi") << QString("/v") << none;
    // In a queue, Save asks for a folder, and the chosen one replaces the first source's folder.
    QTest::newRow("queue's folder chosen with Save")
        << QStringList{"drop:/v/a.avi|/v/b.avi", "save:/out"} << true << true << true << kClickOkToStart
        << QString("2 个文件: a.avi, b.avi") << QString("/out") << none;
    // A cancelled folder dialog keeps the first source's folder.
    QTest::newRow("queue's folder dialog cancelled")
        << QStringList{"drop:/v/a.avi|/v/b.avi", "save"} << true << true << true << kClickOkToStart
        << QString("2 个文件: a.avi, b.avi") << QString("/v") << none;
    QTest::newRow("a queue after one source and its target")
        << QStringList{"open:/v/x.avi", "save:/v/x.mox", "drop:/w/a.avi|/w/b.avi"} << true << true << true
        << kClickOkToStart << QString("2 个文件: a.avi, b.avi") << QString("/w") << none;
    // A single source after a queue clears the queue's folder from the target box, so its own
    // target must be confirmed.
    QTest::newRow("one source after a queue needs its target confirmed")
        << QStringList{"drop:/v/a.avi|/v/b.avi", "open:/v/c.mov"} << true << true << false << kChooseTarget
        << QString("/v/c.mov") << QString() << none;
    // A refused single source leaves a queue that was already taken untouched.
    QTest::newRow("a refused source keeps the queue")
        << QStringList{"drop:/v/a.avi|/v/b.avi", "open:/v/c.txt"} << true << true << true << kClickOkToStart
        << QString("2 个文件: a.avi, b.avi") << QString("/v") << QStringList{".txt" + kSourceRefusal};
    // A queue is checked whole before it is taken; a refused one leaves the window as it was, and its
    // message names every fault.
    QTest::newRow("a queue with a source of another type refused")
        << QStringList{"open:/v/x.avi", "save:/v/x.mox", "open:/v/a.avi|/v/notes.txt|/v/b.mpeg"} << true << true
        << true << kClickOkToStart << QString("/v/x.avi") << QString("/v/x.mox")
        << QStringList{"/v/notes.txt: .txt" + kSourceRefusal + "/v/b.mpeg: mpeg" + kSourceRefusal};
    // Each later source is named with the first source that shares its target name; b.mp4 clashes
    // with none. The refused queue leaves the dialog in its first state.
    QTest::newRow("sources that would become one target refused")
        << QStringList{"drop:/v/clip.avi|/w/clip.MOV|/v/b.mp4|/v/clip.3gp"} << true << false << false << kChooseSource
        << QString() << QString()
        << QStringList{"/v/clip.avi 和 /w/clip.MOV 都会变成 clip.mox, 请只选其中一个\n"
                       "/v/clip.avi 和 /v/clip.3gp 都会变成 clip.mox, 请只选其中一个\n"};
    // A URL that is no local file is refused silently: no message, and nothing changes.
    QTest::newRow("a drop that is no local file is not taken")
        << QStringList{"drop:https://example.org/a.avi"} << true << false << false << kChooseSource << QString()
        << QString() << none;
  }

  void stateTable() {
    QFETCH(QStringList, steps);
    QFETCH(bool, open);
    QFETCH(bool, save);
    QFETCH(bool, start);
    QFETCH(QString, status);
    QFETCH(QString, sourceBox);
    QFETCH(QString, targetBox);
    QFETCH(QStringList, messages);
    Run(steps);
    QCOMPARE(Button(IDC_OPEN)->isEnabled(), open);
    QCOMPARE(Button(IDC_SAVE)->isEnabled(), save);
    QCOMPARE(Button(IDOK)->isEnabled(), start);
    QCOMPARE(Status(), status);
    QCOMPARE(Box(IDC_SOURCE), sourceBox);
    QCOMPARE(Box(IDC_TARGET), targetBox);
    QCOMPARE(prompts_->messages, messages);
  }

  // Three requests are recorded, the cancelled first Open and the cancelled Save among them.
  void fileDialogRequests() {
    Run({"open", "open:/my.films/clip.part1.avi", "save"});
    QCOMPARE(prompts_->requests.size(), std::size_t{3});
    // The start directory holds the tools, nothing of the user's: the dialogs open in the home folder
    // until a chosen file's folder has been entered (this one does not exist).
    for (const FileDialogRequest& request : prompts_->requests) QCOMPARE(request.folder, QDir::homePath());
    // The filters keep the pipe-separated form: descriptions and patterns alternate, closed by ||.
    const FileDialogRequest& open = prompts_->requests[0];
    QVERIFY(open.mode == FileDialogRequest::Mode::Open);
    QCOMPARE(QString::fromUtf8(open.filters),
             QStringLiteral("AVI file (*.avi)|*.avi|MOV file (*.mov)|*.mov|MP4 file (*.mp4)|*.mp4|"
                            "ASF file (*.asf)|*.asf|WMV file (*.wmv)|*.wmv|3GP file (*.3gp)|*.3gp|"
                            "All file(*.*)|*.*||"));
    QVERIFY(open.defaultSuffix.isEmpty() && open.initialFileName.isEmpty());
    const FileDialogRequest& save = prompts_->requests[2];
    QVERIFY(save.mode == FileDialogRequest::Mode::Save);
    QCOMPARE(QString::fromUtf8(save.filters), QStringLiteral("mox file (*.mox)|*.mox|All file(*.*)|*.*||"));
    QCOMPARE(save.defaultSuffix, QStringLiteral("mox"));
    // The suggested name is cut at the first dot of the file name, so clip.part1.avi gives
    // clip.mox.
    QCOMPARE(save.initialFileName, QStringLiteral("clip.mox"));
  }

  void suggestedTargetName_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("name before its extension") << QStringList{"open:/d/clips/holiday.avi"} << QString("holiday.mox");
    QTest::newRow("cut before the first dot of the name, not of the folder")
        << QStringList{"open:/my.films/clip.part1.avi"} << QString("clip.mox");
    // With no source, the suggestion is the bare type.
    QTest::newRow("no source") << QStringList{} << QString(".mox");
    // The refused Open clears the source, so the earlier a.avi gives no name.
    QTest::newRow("refused source leaves none") << QStringList{"open:/d/a.avi", "open:/d/b.txt"} << QString(".mox");
    QTest::newRow("from a dropped source") << QStringList{"drop:/d/clips/holiday.avi"} << QString("holiday.mox");
  }
  void suggestedTargetName() {
    QFETCH(QStringList, steps);
    QFETCH(QString, suggested);
    Run(steps);
    // The cancelled Save still records its request, and the suggestion is read from the last
    // request.
    Run({"save"});
    QCOMPARE(prompts_->requests.back().initialFileName, suggested);
  }

  void qtFilters() {
    // Each description is kept as it stands and each pattern is dropped. The all-files entry gains
    // (*), and the closing || makes no entry.
    QCOMPARE(ToQtFilters("AVI file (*.avi)|*.avi|3GP file (*.3gp)|*.3gp|All file(*.*)|*.*||"),
             (QStringList{"AVI file (*.avi)", "3GP file (*.3gp)", "All file(*.*) (*)"}));
    QCOMPARE(ToQtFilters("mox file (*.mox)|*.mox|All file(*.*)|*.*||"),
             (QStringList{"mox file (*.mox)", "All file(*.*) (*)"}));
  }

  // The folder of the file confirmed last, in a file dialog or by a drop, whatever the extension, is
  // where the file dialogs open from then on; the program's current directory stays where it started.
  void confirmedFolderIsWhereTheFileDialogsOpen() {
    const QString before = QDir::currentPath();
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("videos") && QDir(root.path()).mkpath("out"));
    // The folders are taken in canonical form, so they compare equal to the folders the requests
    // hold.
    const QString videos = QDir(root.path() + "/videos").canonicalPath();
    const QString out = QDir(root.path() + "/out").canonicalPath();
    // Even a refused .txt moves the folder. The cancelled Open after it shows where the file
    // dialogs now open.
    Run({"open:" + videos + "/clip.txt", "open"});
    QCOMPARE(prompts_->requests.back().folder, videos);
    // A confirmed target moves the folder to out.
    Run({"save:" + out + "/clip.mox", "open"});
    QCOMPARE(prompts_->requests.back().folder, out);
    // A refused drop moves the folder as well, as the cancelled Save after it shows.
    Run({"drop:" + videos + "/clip.mpeg"});
    Run({"save"});
    QCOMPARE(prompts_->requests.back().folder, videos);
    // The file dialogs' folder belongs to the dialog; the process's current directory is
    // untouched.
    QCOMPARE(QDir::currentPath(), before);
  }

  // A dropped folder stands for the videos of the six types directly in it, by name; one video found
  // is the single source, several a queue.
  void droppedFolders_data() {
    QTest::addColumn<QStringList>("dropped");  // under the root
    QTest::addColumn<QStringList>("sources");  // under the root: one is the single source, more a queue
    QTest::addColumn<QStringList>("messages");
    // B.MOV between a.mp4 and e.avi shows the names are ordered without regard to case. notes.txt
    // is not taken, and neither is inner/d.avi, which lies one folder down.
    QTest::newRow("a folder of videos") << QStringList{"many"} << QStringList{"many/a.mp4", "many/B.MOV", "many/e.avi"}
                                        << QStringList();
    QTest::newRow("a folder of one video") << QStringList{"one"} << QStringList{"one/only.avi"} << QStringList();
    QTest::newRow("a folder and a file") << QStringList{"many", "one/only.avi"}
                                         << QStringList{"many/a.mp4", "many/B.MOV", "many/e.avi", "one/only.avi"}
                                         << QStringList();
    // A folder with nothing found, beside a file that is taken, brings no message.
    QTest::newRow("a folder without videos beside a video") << QStringList{"none", "one/only.avi"}
                                                            << QStringList{"one/only.avi"} << QStringList();
    // Only when nothing is found at all does one message appear, naming every folder searched.
    QTest::newRow("folders without videos") << QStringList{"none", "empty"} << QStringList()
                                            << QStringList{"文件夹里没有能支持类型的视频: ROOT/none, ROOT/empty\n"};
  }
  void droppedFolders() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, messages);
    QTemporaryDir root;
    const QDir folder(root.path());
    // Every row drops from this layout. The folder empty is made apart because it holds no file.
    for (const char* file : {"many/a.mp4", "many/B.MOV", "many/notes.txt", "many/e.avi", "many/inner/d.avi",
                             "one/only.avi", "one/notes.txt", "none/notes.txt"}) {
      QVERIFY(folder.mkpath(QFileInfo(folder.filePath(file)).path()));
      QVERIFY(QFile(folder.filePath(file)).open(QIODevice::WriteOnly));
    }
    QVERIFY(folder.mkpath("empty"));
    QList<QUrl> urls;
    for (const QString& item : dropped) urls.append(QUrl::fromLocalFile(folder.filePath(item)));
    // The drop is taken even when it yields no source.
    QVERIFY(Drop(urls));
    // The message holds the real temporary root in place of ROOT.
    for (QString& message : messages) message.replace("ROOT", root.path());
    QCOMPARE(prompts_->messages, messages);
    QStringList paths;
    for (const QString& source : sources) paths.append(folder.filePath(source));
    auto* sourceBox = static_cast<QLineEdit*>(dlg_->GetDlgItem(IDC_SOURCE));
    // One source is taken as if chosen with Open, more than one make a queue, and none leave the
    // dialog in its first state.
    if (paths.size() == 1) {
      QCOMPARE(Box(IDC_SOURCE), paths.front());
      QCOMPARE(Status(), kChooseTarget);
    } else if (paths.size() > 1) {
      QVERIFY2(Box(IDC_SOURCE).startsWith(QString::number(paths.size()) + " 个文件: a.mp4, B.MOV, e.avi"),
               qPrintable(Box(IDC_SOURCE)));
      // The queue's tool tip lists every source's full path, one per line.
      QCOMPARE(sourceBox->toolTip(), paths.join('\n'));
      // The target folder is the first source's folder, many, also in the row that adds
      // one/only.avi.
      QCOMPARE(Box(IDC_TARGET), root.path() + "/many");
      QCOMPARE(Status(), kClickOkToStart);
    } else {
      QCOMPARE(Box(IDC_SOURCE), QString());
      QCOMPARE(Status(), kChooseSource);
    }
  }

  // In a queue, Save chooses the folder the .mox files go to, from the folder of the file confirmed
  // last; that folder becomes the work folder.
  void queueFolderDialog() {
    QTemporaryDir root;
    const QString start = QDir(root.path()).canonicalPath();
    QVERIFY(QDir(start).mkpath("videos") && QDir(start).mkpath("out"));
    Run({"open:" + start + "/videos/a.avi|" + start + "/videos/b.avi", "save:" + start + "/out", "save"});
    // requests[0] is the Open. requests[1] is the first Save: a Folder request with no filters or
    // names, opening where the sources are.
    const FileDialogRequest& first = prompts_->requests[1];
    QVERIFY(first.mode == FileDialogRequest::Mode::Folder);
    QCOMPARE(first.folder, start + "/videos");
    QCOMPARE(QString::fromUtf8(first.filters), QString());
    QVERIFY(first.defaultSuffix.isEmpty() && first.initialFileName.isEmpty());
    // The cancelled second Save opened in the folder just chosen, and the target folder stays out.
    QCOMPARE(prompts_->requests[2].folder, start + "/out");
    QCOMPARE(Box(IDC_TARGET), start + "/out");
  }

  // frameloom FILE...: the files are chosen as the window opens, relative ones in the folder the
  // program started in.
  void startedWithFiles_data() {
    // ROOT stands for the folder the program starts in and is replaced below.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("sourceBox");  // ROOT for the folder started in
    QTest::addColumn<QString>("targetBox");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("none") << QStringList() << QString() << QString() << false << kChooseSource << QStringList();
    QTest::newRow("one file, relative") << QStringList{"videos/a.avi"} << QString("ROOT/videos/a.avi") << QString()
                                        << false << kChooseTarget << QStringList();
    // A full path is taken beside a relative one.
    QTest::newRow("several files") << QStringList{"videos/a.avi", "ROOT/videos/b.mov"}
                                   << QString("2 个文件: a.avi, b.mov") << QString("ROOT/videos") << true
                                   << kClickOkToStart << QStringList();
    // A folder given on the command line is searched like a dropped one, so notes.txt is left out.
    QTest::newRow("a folder") << QStringList{"videos"} << QString("2 个文件: a.avi, b.mov") << QString("ROOT/videos")
                              << true << kClickOkToStart << QStringList();
    QTest::newRow("one file refused") << QStringList{"videos/notes.txt"} << QString() << QString() << false
                                      << kChooseSource << QStringList{".txt" + kSourceRefusal};
  }
  void startedWithFiles() {
    QFETCH(QStringList, files);
    QFETCH(QString, sourceBox);
    QFETCH(QString, targetBox);
    QFETCH(bool, start);
    QFETCH(QString, status);
    QFETCH(QStringList, messages);
    QTemporaryDir root;
    const QString folder = QDir(root.path()).canonicalPath();
    QVERIFY(QDir(folder).mkpath("videos"));
    for (const char* name : {"videos/a.avi", "videos/b.mov", "videos/notes.txt"}) {
      QVERIFY(QFile(folder + "/" + name).open(QIODevice::WriteOnly));
    }
    for (QString& file : files) file.replace("ROOT", folder);
    sourceBox.replace("ROOT", folder);
    targetBox.replace("ROOT", folder);
    // Relative files name files of the folder the program is started in.
    const QString before = QDir::currentPath();
    // The current folder is set before the dialog is made and shown, because the relative files
    // are resolved against it.
    QDir::setCurrent(folder);
    // This dialog replaces the one init made but uses the same prompts.
    dlg_ = std::make_unique<CFrameloomDlg>(*prompts_, "/no/Tools");
    bool checked = false;
    // Looked at after what the window does first as it shows, queued before this.
    QTimer::singleShot(0, this, [&] {
      QTimer::singleShot(0, this, [&] {
        // The guard closes the dialog even when a check fails and returns early, so DoModal's loop
        // always ends.
        const auto end = qScopeGuard([&] { dlg_->close(); });
        QVERIFY(dlg_->isVisible());
        QCOMPARE(Box(IDC_SOURCE), sourceBox);
        QCOMPARE(Box(IDC_TARGET), targetBox);
        QCOMPARE(Button(IDOK)->isEnabled(), start);
        QCOMPARE(Status(), status);
        QCOMPARE(prompts_->messages, messages);
        checked = true;
      });
    });
    dlg_->DoModal(files);
    QDir::setCurrent(before);
    // checked also catches a timer that never ran.
    QVERIFY(checked);
  }

  void caption() { QCOMPARE(dlg_->windowTitle(), QStringLiteral("Frameloom")); }

  void aboutEntryInSystemMenu() {
    // The system menu holds a separator and then the about entry, with the string table's text.
    const QList<QAction*> actions = dlg_->SystemMenu()->actions();
    QCOMPARE(actions.size(), 2);
    QVERIFY(actions[0]->isSeparator());
    QCOMPARE(actions[1]->text(), QStringLiteral("关于 Frameloom(&A)..."));
  }

  void stageTexts_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("status");
    // Stages are taken by number, 0 to 4, and each gives its own numbered status text.
    QTest::newRow("0") << 0 << QString("1. Make avi...");
    QTest::newRow("1") << 1 << QString("2. Make MP3...");
    QTest::newRow("2") << 2 << QString("3. Make jpeg...");
    QTest::newRow("3") << 3 << QString("4. Make mox...");
    QTest::newRow("4") << 4 << QString("5. Make complete");
  }
  void stageTexts() {
    QFETCH(int, stage);
    QFETCH(QString, status);
    dlg_->OnStage(static_cast<Stage>(stage));
    QCOMPARE(Status(), status);
  }

  void progressBar_data() {
    struct Progress {
      qulonglong done;
      qulonglong total;
    };
    // The reports go into one QVariantList, done and total in turn.
    QTest::addColumn<QVariantList>("reports");  // pairs of done and total
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    auto row = [](const char* name, std::initializer_list<Progress> reports, int maximum, int position) {
      QVariantList list;
      for (const Progress& p : reports) list << QVariant::fromValue(p.done) << QVariant::fromValue(p.total);
      QTest::newRow(name) << list << maximum << position;
    };
    // Before any report, the bar shows 0 of 100.
    row("as initialised", {}, 100, 0);
    // A report's total becomes the bar's maximum.
    row("a stage's steps", {{0, 500}}, 500, 0);
    row("done", {{42, 100}}, 100, 42);
    // 150 of 100 is held to 100.
    row("done held within the steps", {{150, 100}}, 100, 100);
    // A film of 67 200 frames: its steps are no longer cut to 16 bits.
    row("more steps than 16 bits hold", {{33600, 67202}}, 67202, 33600);
    // 2^41 steps are more than an int holds, so the maximum becomes the int's largest value. Half
    // done is shown as half of that, 1 073 741 823.
    row("more steps than a bar holds, shown as their share", {{qulonglong(1) << 40, qulonglong(1) << 41}},
        std::numeric_limits<int>::max(), std::numeric_limits<int>::max() / 2);
    // A total of 0 gives a maximum of 1, because a QProgressBar whose range is 0 to 0 is drawn as
    // busy.
    row("nothing to count is an empty bar", {{0, 0}}, 1, 0);
  }
  void progressBar() {
    QFETCH(QVariantList, reports);
    QFETCH(int, maximum);
    QFETCH(int, position);
    // The entries are read two at a time, and a lone trailing entry would be ignored.
    for (qsizetype i = 0; i + 1 < reports.size(); i += 2) {
      dlg_->OnProgress(reports[i].toULongLong(), reports[i + 1].toULongLong());
    }
    QCOMPARE(Bar()->minimum(), 0);
    QCOMPARE(Bar()->maximum(), maximum);
    QCOMPARE(Bar()->value(), position);
  }

  // While a job runs: the buttons are off, Tab, Enter and Escape do nothing, nothing dropped is taken.
  // The job converts the confirmed source into the confirmed target. Afterwards only Open is on
  // again, and Escape ends the dialog.
  void runningJob() {
    DialogWithJob job("go");
    CFrameloomDlg& dlg = job.dlg;
    const auto button = [&](int id) { return static_cast<QPushButton*>(dlg.GetDlgItem(id)); };
    QWidget* source = dlg.GetDlgItem(IDC_SOURCE);
    // The dialog is made active and the source box focused, so the keys below reach them and the
    // test can check that focus stays put.
    QApplication::setActiveWindow(&dlg);
    source->setFocus();
    bool checkedWhileRunning = false;
    // The timer runs inside OnOK's loop while the job is converting.
    QTimer::singleShot(0, this, [&] {
      // The guard opens the go gate however the checks end, so the job can finish and OnOK can
      // return.
      const auto release = qScopeGuard([&] { job.OpenGate("go"); });
      QVERIFY(dlg.IsConverting());
      QVERIFY(!button(IDOK)->isEnabled() && !button(IDC_SAVE)->isEnabled() && !button(IDC_OPEN)->isEnabled());
      QCOMPARE(QApplication::focusWidget(), source);
      // Each key goes both to the dialog and to the focused edit. None may close the dialog or
      // move focus.
      for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab}) {
        QTest::keyClick(&dlg, key);
        QTest::keyClick(source, key);
      }
      // Any queued effect of the keys runs before the dialog's visibility is checked.
      QCoreApplication::processEvents();
      QVERIFY(dlg.isVisible());
      QCOMPARE(QApplication::focusWidget(), source);
      // Nothing dropped is taken, not even a drop that comes without its enter.
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile("/v/other.avi")});
      // The drop is still sent after its enter was refused, and it must be refused too; the source
      // box keeps the job's source.
      QDragEnterEvent enter(dlg.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&dlg, &enter);
      QVERIFY(!enter.isAccepted());
      QDropEvent drop(QPointF(dlg.rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&dlg, &drop);
      QVERIFY(!drop.isAccepted());
      QCOMPARE(static_cast<QLineEdit*>(source)->text(), job.source);
      QVERIFY(job.prompts.messages.isEmpty());
      checkedWhileRunning = true;
    });
    // OnOK returns once the job has ended.
    dlg.OnOK();
    QVERIFY(checkedWhileRunning);
    const auto runs = job_testing::ReadToolLog(job.start.toStdString());
    QVERIFY(!runs.empty());
    // In the first logged run, the entry after the tool's path is the confirmed source.
    QCOMPARE(QString::fromStdString(runs.front().at(1)), job.source);
    QVERIFY(QFile::exists(job.target));
    QVERIFY(!dlg.IsConverting());
    QVERIFY(button(IDC_OPEN)->isEnabled());
    // Only Open comes back on.
    QVERIFY(!button(IDC_SAVE)->isEnabled() && !button(IDOK)->isEnabled());
    QCOMPARE(static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text(), QStringLiteral("5. Make complete"));

    // A second job needs the target confirmed again.
    job.prompts.Answer(job.source);
    // Taking a source again shows the ready status, yet start stays off until Save confirms the
    // target again.
    dlg.OnOpen();
    QCOMPARE(static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text(), kClickOk);
    QVERIFY(!button(IDOK)->isEnabled());

    // Escape, which was ignored while the job ran, now ends the dialog as rejected.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
  }

  // One dropped file is the single source, also when its job runs: the job's failure is a box of its
  // own at once, the status line shows the stage alone, and no summary follows.
  void droppedFileRunsAsTheSingleSource() {
    DialogWithJob job("go");
    // The tools are rewritten so that a run fails with the given error line.
    job.Rewrite(job_testing::FakeTools(8).Fail("0", "clip.avi: Invalid data found"));
    // DialogWithJob has already confirmed a target, so the dropped source makes the dialog ready
    // at once.
    QVERIFY(DropOn(job.dlg, {QUrl::fromLocalFile(job.source)}));
    QCOMPARE(static_cast<QLabel*>(job.dlg.GetDlgItem(IDC_STATUS))->text(), kClickOk);
    QVERIFY(job.dlg.GetDlgItem(IDOK)->isEnabled());
    job.dlg.OnOK();
    // A single message appears: the job's own words followed by the tool's error line.
    QCOMPARE(job.prompts.messages, QStringList{"这个文件无法作为视频读取: clip.avi: Invalid data found\n"});
    // The status keeps the stage the failure came in, with no count of files.
    QCOMPARE(static_cast<QLabel*>(job.dlg.GetDlgItem(IDC_STATUS))->text(), QStringLiteral("1. Make avi..."));
    // No question is asked.
    QVERIFY(job.prompts.questions.isEmpty());
    QVERIFY(!QFile::exists(job.target));
  }

  // Paths longer than the system takes: the job is refused with one message and no tool runs.
  void pathsThatDoNotFit() {
    DialogWithJob job("go");
    // A single folder name of PATH_MAX characters makes both paths longer than the system takes.
    const QString folder = "/" + QString(PATH_MAX, QLatin1Char('f'));
    job.prompts.Answer(folder + "/a.avi");
    job.dlg.OnOpen();
    job.prompts.Answer(folder + "/a.mox");
    job.dlg.OnSave();
    job.dlg.OnOK();
    // The whole job gets one message and the tool log stays empty. The dialog is back with Open on
    // and start off.
    QCOMPARE(job.prompts.messages.size(), 1);
    QVERIFY(job_testing::ReadToolLog(job.start.toStdString()).empty());
    QVERIFY(job.dlg.GetDlgItem(IDC_OPEN)->isEnabled() && !job.dlg.GetDlgItem(IDOK)->isEnabled());
  }

  void closeRequest() {
    // A close request while a job runs cancels it, answering the interface meanwhile, and ends the
    // dialog; nothing of the job is left.
    {
      DialogWithJob job("never");
      QTimer::singleShot(0, this, [&] {
        // The test waits up to 20 s for a tool to write the log, so the close comes while that
        // tool runs.
        QTRY_VERIFY_WITH_TIMEOUT(!job_testing::ReadToolLog(job.start.toStdString()).empty(), 20000);
        job.dlg.close();
        // The dialog is hidden as soon as close returns, while OnOK still waits for the job to
        // stop.
        QVERIFY(!job.dlg.isVisible());
      });
      job.dlg.OnOK();
      QCOMPARE(job.dlg.result(), int(QDialog::Rejected));
      // The video's tool, and the sound's beside it; nothing after them.
      for (const auto& run : job_testing::ReadToolLog(job.start.toStdString())) QVERIFY(run.front().ends_with("/mencoder.exe"));
      // Every logged run is mencoder.exe, so no later stage began, and the output and intermediate
      // files are gone.
      QVERIFY(!QFile::exists(job.target));
      QVERIFY(!QFile::exists(job.source + "xrftemp.avi") && !QFile::exists(job.source + ".mp3"));
      QCOMPARE(job.prompts.messages, QStringList());
    }

    // Without a job the dialog simply ends.
    MakeDialog();
    // The job's dialog was destroyed with its scope, and MakeDialog replaced dlg_. A close without
    // a job ends the dialog, rejected, at once.
    dlg_->close();
    QVERIFY(!dlg_->isVisible());
    QCOMPARE(dlg_->result(), int(QDialog::Rejected));
  }
};

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
