#pragma once

// The application object: runs the main dialog as the application's one window.

#include <string>

class QTranslator;
class QWidget;

// The Tools folder beside the program's own file, wherever the program was started from.
std::string ToolsFolderBesideThisProgram();

// Loads Qt's own Chinese texts (the file dialogs, the message boxes' buttons, the overwrite question)
// from the system's Qt translations into `translator` and installs it, so that every window speaks
// Chinese as the dialog does. False when the translations are not installed; Qt's texts then stay
// English.
bool InstallQtChineseTranslations(QTranslator& translator);

class CFrameloomApp {
 public:
  // Runs the main dialog modally, with the files the program was given chosen in it; returns false, as
  // there is no message loop of the application's own to enter afterwards.
  bool InitInstance();

  QWidget* m_pMainWnd = nullptr;  // the main dialog while it runs
};

extern CFrameloomApp theApp;
