/*
 * Serves the program's own resources: LoadString scans the string table for an id, ApplicationIcon
 * builds the icon from two embedded images, and ReportQText renders a report through a catalogue
 * read once from the embedded .mo file.
 */
#include "app/resources.h"

#include <QFile>

#include <span>

#include "res/dialogs.h"
#include "texts/report_text.h"

namespace {

// The catalogue compiled from po/zh_CN.po, carried in the program's resources.
const Catalogue& ChineseCatalogue() {
  // The static is built on the first report's call and reused by every later call.
  static const MoCatalogue catalogue = [] {
    QFile file(QStringLiteral(":/frameloom/frameloom.mo"));
    // A resource that can't be opened gives an empty byte array rather than an error.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return MoCatalogue(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  }();
  return catalogue;
}

}  // namespace

QString LoadString(int id) {
  for (const StringResource& entry : kStringTable) {
    // The first entry with the id wins; a later duplicate is never reached.
    if (entry.id == id) return QString::fromUtf8(entry.text);
  }
  return QString();
}

QIcon ApplicationIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/frameloom/frameloom-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/frameloom/frameloom-16.png"), QSize(16, 16));
  return icon;
}

QString ReportQText(const Report& report) { return QString::fromStdString(ReportText(report, ChineseCatalogue())); }
