#pragma once

// A source video and a target folder under a fresh root with stand-in tools (tests/support/
// fake_tools.h), and a dialog that runs those tools, on which both files are confirmed.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frameloom_dlg.h"
#include "fake_prompts.h"
#include "support/fake_tools.h"

struct DialogWithJob {
  QTemporaryDir root;
  QString start = QDir(root.path()).canonicalPath();
  QString source = start + "/videos/clip.avi";
  QString target = start + "/out/clip.mox";
  FakePrompts prompts;
  CFrameloomDlg dlg{prompts, (start + "/Tools").toStdString()};

  // The video tool waits for the file of this name under the root, until Rewrite makes other tools.
  explicit DialogWithJob(const QString& gateName) {
    Rewrite(job_testing::FakeTools(8).Hold("0", Gate(gateName).toStdString()));
    QVERIFY(QDir(start).mkpath("videos") && QDir(start).mkpath("out"));
    QFile video(source);
    QVERIFY(video.open(QIODevice::WriteOnly));
    video.write("not really a video");
    video.close();
    dlg.OnInitDialog();
    dlg.show();
    prompts.Answer(source);
    dlg.OnOpen();
    prompts.Answer(target);
    dlg.OnSave();
  }
  QString Gate(const QString& name) const { return start + "/" + name; }
  void OpenGate(const QString& name) const { QFile(Gate(name)).open(QIODevice::WriteOnly); }
  void Rewrite(const job_testing::FakeToolsOptions& tools) { job_testing::WriteFakeTools(start.toStdString(), tools); }
};
