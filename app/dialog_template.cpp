/*
 * Builds a dialog's widgets from a template whose positions and sizes are in dialog units.
 * BuildDialog picks a Song font for the dialog and measures it into DialogUnits. It then sizes the
 * dialog and makes one widget for each control with MakeControl. Each widget is tagged with its
 * control id, which is how DialogControls::Find looks it up later. The units must come from the
 * same font the dialog is given, or the layout and the text will not match.
 */
#include "app/dialog_template.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/resources.h"

namespace {

const char* const kControlIdProperty = "controlId";

// Song faces by their Windows and their Free names, best match first.
const char* const kSongFaces[] = {"SimSun", "NSimSun", "AR PL UMing CN", "AR PL UMing TW",
                                   "AR PL UMing HK", "AR PL SungtiL GB", "Noto Serif CJK SC"};

// Tries the requested face first, then the first installed entry of kSongFaces, then the first
// Simplified Chinese family; if none is installed, the requested face is returned anyway.
QString SongFamily(const QString& face) {
  const QStringList families = QFontDatabase::families();
  if (families.contains(face)) return face;
  for (const char* song : kSongFaces) {
    if (families.contains(QString::fromUtf8(song))) return QString::fromUtf8(song);
  }
  const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  return chinese.isEmpty() ? face : chinese.first();
}

// MulDiv's rounding: to the nearest, halves away from zero.
int ScaleRounded(int value, int numerator, int denominator) {
  // The product is taken in 64 bits so that it cannot overflow int. Division truncates toward
  // zero, so adding or subtracting half first rounds the result away from zero: 1*2/4 gives
  // (2+2)/4 = 1, and -3*7/4 gives (-21-2)/4 = -5.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QWidget* MakeControl(const ControlTemplate& control, QWidget* parent, const DialogUnits& units) {
  using namespace ControlStyle;
  // A null text is treated as empty.
  const QString text = QString::fromUtf8(control.text ? control.text : "");
  const bool border = control.styles & kBorder;
  const bool sunken = control.styles & kSunken;
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault(control.styles & kDefaultButton);
      widget = button;
      break;
    }
    case ControlKind::Static: {
      auto* label = new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment((control.styles & kCentered) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
      if (sunken) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      } else if (border) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
      }
      widget = label;
      break;
    }
    case ControlKind::GroupBox: {
      auto* group = new QGroupBox(text, parent);
      group->setFlat(control.styles & kFlat);
      widget = group;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(text, parent);
      edit->setReadOnly(control.styles & kReadOnly);
      // A read-only box takes no dropped text, so that what is dropped on it reaches its dialog.
      edit->setAcceptDrops(!(control.styles & kReadOnly));
      edit->setFrame(border);
      widget = edit;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      widget = bar;
      break;
    }
    case ControlKind::Icon: {
      // An icon control takes the icon's own size, as the Windows one does.
      auto* label = new QLabel(parent);
      // The icon's pixmap size is used in place of the template's cx and cy, which is why the
      // common geometry below skips this kind.
      const QPixmap pixmap = ApplicationIcon().pixmap(32, 32);
      label->setPixmap(pixmap);
      label->setGeometry(units.ToPixelsX(control.x), units.ToPixelsY(control.y), pixmap.width(),
                         pixmap.height());
      widget = label;
      break;
    }
  }
  if (control.kind != ControlKind::Icon) {
    widget->setGeometry(units.ToPixels(control.x, control.y, control.cx, control.cy));
  }
  // Non-tab-stop widgets that could take focus keep click focus only, so Tab passes them by;
  // labels and bars stay NoFocus.
  if (control.styles & kTabStop) {
    widget->setFocusPolicy(Qt::StrongFocus);
  } else if (widget->focusPolicy() != Qt::NoFocus) {
    widget->setFocusPolicy(Qt::ClickFocus);
  }
  // Find reads this property back to match the widget to its id.
  widget->setProperty(kControlIdProperty, control.id);
  return widget;
}

}  // namespace

QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font(SongFamily(QString::fromUtf8(dialogTemplate.fontFace)));
  font.setPointSize(dialogTemplate.fontPointSize);
  return font;
}

DialogUnits DialogUnits::Of(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  // Fifty-two letters divided by 26 gives twice the average letter width, and adding one then
  // halving rounds it to the nearest pixel: 364 gives 14, then 15/2, so 7. The vertical base is
  // the font's line height.
  return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

// A horizontal unit is a quarter of baseX, so 10 units with baseX 7 give 70/4 = 17.5, which rounds
// to 18 pixels.
int DialogUnits::ToPixelsX(int units) const { return ScaleRounded(units, baseX, 4); }
int DialogUnits::ToPixelsY(int units) const { return ScaleRounded(units, baseY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}

QWidget* DialogControls::Find(int id) const {
  for (QWidget* widget : widgets) {
    // With duplicate ids, the first control in template order wins.
    if (widget->property(kControlIdProperty).toInt() == id) return widget;
  }
  return nullptr;
}

DialogControls BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate) {
  const QFont font = DialogFont(dialogTemplate);
  dialog.setFont(font);
  dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  const DialogUnits units = DialogUnits::Of(font);
  // Only the template's size is applied here; its x and y are left to the caller.
  dialog.setFixedSize(units.ToPixelsX(dialogTemplate.cx), units.ToPixelsY(dialogTemplate.cy));
  DialogControls controls;
  for (const ControlTemplate& control : dialogTemplate.controls) {
    // The dialog is made each widget's parent, so it owns them; widgets keeps them in template
    // order.
    controls.widgets.push_back(MakeControl(control, &dialog, units));
  }
  return controls;
}
