/*
 * Puts up Qt's file dialogs and message boxes for the dialog. ToQtFilters turns the Windows filter
 * string into Qt name filters for ChooseFiles. Both message boxes carry the main dialog's caption.
 * AskAboutExistingTargets maps the pressed button back to an ExistingTargets value.
 */
#include "app/user_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "res/dialogs.h"

QStringList ToQtFilters(const char* windowsFilters) {
  const QStringList parts = QString::fromUtf8(windowsFilters).split(QLatin1Char('|'));
  QStringList filters;
  // Walks description/pattern pairs and stops at the empty description that "||" leaves or at a
  // lone trailing part. For "AVI file (*.avi)|*.avi|All file(*.*)|*.*||", the first pair is kept
  // as it is because it ends in "(*.avi)". The second pair's pattern becomes "*", and its
  // description doesn't end in "(*)", so it becomes "All file(*.*) (*)".
  for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
    const QString& description = parts[i];
    const QString& pattern = parts[i + 1];
    const QString qtPattern = pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
    const bool namesItsPattern = description.endsWith(QLatin1Char('(') + qtPattern + QLatin1Char(')'));
    filters.append(namesItsPattern ? description : description + QStringLiteral(" (") + qtPattern + QLatin1Char(')'));
  }
  return filters;
}

namespace {

QString MessageBoxTitle() { return QString::fromUtf8(kMainDialogTemplate.caption); }

}  // namespace

QStringList QtUserPrompts::ChooseFiles(QWidget* owner, const FileDialogRequest& request) {
  QFileDialog dialog(owner);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  switch (request.mode) {
    case FileDialogRequest::Mode::Open:
      // Several files are selected only among those that exist, so a typed name must exist too.
      dialog.setFileMode(QFileDialog::ExistingFiles);
      break;
    case FileDialogRequest::Mode::Save:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // As the Windows dialog was asked: a typed name need not exist.
      dialog.setFileMode(QFileDialog::AnyFile);
      break;
    case FileDialogRequest::Mode::Folder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
  }
  // An empty filter string splits into one empty part, so the loop adds no filter.
  dialog.setNameFilters(ToQtFilters(request.filters));
  dialog.setDirectory(request.folder);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.initialFileName.isEmpty()) dialog.selectFile(request.initialFileName);
  // A cancelled dialog gives an empty list.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void QtUserPrompts::ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::kWarning ? QMessageBox::Warning : QMessageBox::Information, MessageBoxTitle(), text,
                  QMessageBox::Ok, owner);
  box.exec();
}

ExistingTargets QtUserPrompts::AskAboutExistingTargets(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, MessageBoxTitle(), text, QMessageBox::NoButton, owner);
  // Replace and skip share the accept role, so only clickedButton tells them apart; exec's result
  // is not used.
  QPushButton* replace = box.addButton(QStringLiteral("全部替换"), QMessageBox::AcceptRole);
  QPushButton* skip = box.addButton(QStringLiteral("全部跳过"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  // Enter keeps the user's files; Escape and the close box cancel.
  box.setDefaultButton(skip);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == replace) return ExistingTargets::kReplace;
  if (box.clickedButton() == skip) return ExistingTargets::kSkip;
  // The cancel button, Escape and the close box all end here.
  return ExistingTargets::kCancel;
}
