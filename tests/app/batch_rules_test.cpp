// A batch's rules in the window: the targets' names, the sources that would share one, and the time
// left from the work done.

#include <QtTest>
#include <functional>
#include <optional>

#include "app/batch_rules.h"

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
using Events = std::function<void(BatchTimeLeft&)>;

// The frame stage begins and `done` of its `total` steps are done.
void Frames(BatchTimeLeft& batch, std::uint64_t done, std::uint64_t total) {
  // The stage is set before the progress, so the progress counts as the frame stage's; in the rows
  // below, progress at kDumpFrames or kReduceVideo moves nothing.
  batch.OnStage(Stage::kCodeFrames);
  batch.OnProgress(done, total);
}

}  // namespace

// These types are registered so that QTest columns and QFETCH can hold them.
Q_DECLARE_METATYPE(Pairs)
Q_DECLARE_METATYPE(Events)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::vector<std::uintmax_t>)
Q_DECLARE_METATYPE(std::optional<double>)

class BatchRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void targetName_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // The folder goes, and only the last type is replaced, so the inner dot of clip.part1 stays.
    QTest::newRow("only the type goes") << "/my.films/clip.part1.avi" << "clip.part1.mox";
    QTest::newRow("a type in capitals") << "/v/CLIP.AVI" << "CLIP.mox";
    QTest::newRow("a name of several bytes a character") << "/v/夏天的片子.3gp" << "夏天的片子.mox";
    QTest::newRow("no folder") << "clip.wmv" << "clip.mox";
    // A name that is all type leaves only the new type.
    QTest::newRow("the type alone") << "/v/.mp4" << ".mox";
  }
  void targetName() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QCOMPARE(QString::fromStdString(BatchTargetName(source.toStdString())), target);
  }

  void sameTargetSources_data() {
    QTest::addColumn<std::vector<std::string>>("sources");
    QTest::addColumn<Pairs>("pairs");
    // Each pair holds the index of the first source of a name and the index of a later source with
    // the same name before its type. Here clip.avi, clip.mov and clip.3gp all become clip.mox, so
    // 0 pairs with 1 and 3, and other.mp4 pairs with none.
    QTest::newRow("each later one with the first of its name")
        << std::vector<std::string>{"/a/clip.avi", "/b/clip.mov", "/a/other.mp4", "/c/clip.3gp"}
        << Pairs{{0, 1}, {0, 3}};
    // Names are compared with their case, so Clip.part1 does not clash with clip.part1.
    QTest::newRow("names that differ before the type, or in case")
        << std::vector<std::string>{"/a/clip.part1.avi", "/a/clip.part2.avi", "/a/Clip.part1.mov"} << Pairs{};
    QTest::newRow("none") << std::vector<std::string>{} << Pairs{};
  }
  void sameTargetSources() {
    QFETCH(std::vector<std::string>, sources);
    QFETCH(Pairs, pairs);
    QVERIFY(SameTargetSources(sources) == pairs);
  }

  void timeLeft_data() {
    QTest::addColumn<std::vector<std::uintmax_t>>("sourceBytes");
    QTest::addColumn<Events>("events");
    QTest::addColumn<double>("elapsedSeconds");
    QTest::addColumn<std::optional<double>>("secondsLeft");
    using Bytes = std::vector<std::uintmax_t>;
    // An empty optional means the batch can tell no time left yet.
    const std::optional<double> none;
    QTest::newRow("nothing before the frames") << Bytes{100, 100} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      b.OnStage(Stage::kDumpFrames);
      b.OnProgress(90, 100);
    }) << 10.0 << none;
    QTest::newRow("nothing at the frame stage's start") << Bytes{100, 100} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      Frames(b, 0, 42);
    }) << 10.0 << none;
    // Half of file 0 is 50 of 200 bytes in 10 s, so the 150 bytes left take 30 s.
    QTest::newRow("half the first file's frames") << Bytes{100, 100} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      Frames(b, 21, 42);
    }) << 10.0 << std::optional(30.0);
    // File 0 whole is 100 of 200 bytes in 20 s. File 1's progress outside the frame stage adds
    // nothing, so the 100 bytes left take 20 s.
    QTest::newRow("a converted file whole, the next one's tool stages nothing")
        << Bytes{100, 100} << Events([](BatchTimeLeft& b) {
             b.BeginFile(0);
             Frames(b, 42, 42);
             b.EndFile(true);
             b.BeginFile(1);
             b.OnStage(Stage::kReduceVideo);
             b.OnProgress(50, 100);
           })
        << 20.0 << std::optional(20.0);
    // Reaching kComplete counts file 0's 100 of 400 bytes at once. The 300 bytes left, at 10 bytes
    // a second, take 30 s.
    QTest::newRow("the complete stage counts the file whole") << Bytes{100, 300} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      b.OnStage(Stage::kComplete);
    }) << 10.0 << std::optional(30.0);
    // File 0 ended well without frames and still counts whole. A third of file 1 adds 100, so 200
    // of 400 bytes in 20 s leaves 20 s.
    QTest::newRow("files weigh their bytes") << Bytes{100, 300} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      b.EndFile(true);
      b.BeginFile(1);
      Frames(b, 1, 3);
    }) << 20.0 << std::optional(20.0);
    // The failed file's bytes leave the total, which becomes 200. Half of file 1 is 50 bytes in 30
    // s, so the 150 bytes left take 90 s.
    QTest::newRow("a file that fails leaves the batch") << Bytes{100, 100, 100} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      Frames(b, 30, 42);
      b.EndFile(false);
      b.BeginFile(1);
      Frames(b, 21, 42);
    }) << 30.0 << std::optional(90.0);
    // Nothing counted yet gives no rate to divide by.
    QTest::newRow("a file that fails before its frames tells nothing")
        << Bytes{100, 100} << Events([](BatchTimeLeft& b) {
             b.BeginFile(0);
             b.EndFile(false);
             b.BeginFile(1);
           })
        << 5.0 << none;
    // Each empty source counts as 1 byte: 1 of 2 bytes in 4 s leaves 4 s.
    QTest::newRow("an empty source weighs a byte") << Bytes{0, 0} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      b.EndFile(true);
    }) << 4.0 << std::optional(4.0);
    // 50 of 42 frames counts as 42, which is file 0 whole, so nothing is left.
    QTest::newRow("frames beyond the total are held to it") << Bytes{100} << Events([](BatchTimeLeft& b) {
      b.BeginFile(0);
      Frames(b, 50, 42);
    }) << 9.0 << std::optional(0.0);
  }
  void timeLeft() {
    QFETCH(std::vector<std::uintmax_t>, sourceBytes);
    QFETCH(Events, events);
    QFETCH(double, elapsedSeconds);
    QFETCH(std::optional<double>, secondsLeft);
    BatchTimeLeft batch(sourceBytes);
    events(batch);
    const std::optional<double> left = batch.SecondsLeft(elapsedSeconds);
    // Presence is compared first, so an absent value is never dereferenced.
    QCOMPARE(left.has_value(), secondsLeft.has_value());
    if (left) QCOMPARE(*left, *secondsLeft);
  }
};

QTEST_MAIN(BatchRulesTest)
#include "batch_rules_test.moc"
