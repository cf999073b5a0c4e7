#include "app/frameloom_app.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/frameloom_dlg.h"
#include "app/user_prompts.h"
#include "job/tool_commands.h"
#include "platform/path.h"

CFrameloomApp theApp;

std::string ToolsFolderBesideThisProgram() {
  // Qt reads the program's own path from the system, links resolved, not from the folder it started in.
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + kPathSeparator + kToolsFolderName;
}

bool InstallQtChineseTranslations(QTranslator& translator) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  if (!translator.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

bool CFrameloomApp::InitInstance() {
  // The dialog's end is the application's end; hiding it under a still running job must not be.
  QApplication::setQuitOnLastWindowClosed(false);
  QTranslator qtTexts;
  InstallQtChineseTranslations(qtTexts);
  QtUserPrompts prompts;
  {
    CFrameloomDlg dlg(prompts, ToolsFolderBesideThisProgram());
    m_pMainWnd = &dlg;
    dlg.DoModal(QCoreApplication::arguments().mid(1));
    m_pMainWnd = nullptr;
  }
  return false;
}
