#include "app/frameloom_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/frameloom_dlg.h"
#include "app/user_prompts.h"

CFrameloomApp theApp;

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
    CFrameloomDlg dlg(prompts);
    m_pMainWnd = &dlg;
    dlg.DoModal(QCoreApplication::arguments().mid(1));
    m_pMainWnd = nullptr;
  }
  return false;
}
