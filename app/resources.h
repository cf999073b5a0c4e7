#pragma once

// The program's own resources: strings of the string table, the application icon, and the Chinese
// catalogue of the engine's reports, which the window speaks whatever the locale.

#include <QIcon>
#include <QString>

#include "job/report.h"

// The string table's entry, or an empty string when there is none.
QString LoadString(int id);
// IDR_MAINFRAME with its 32 × 32 and 16 × 16 images.
QIcon ApplicationIcon();

// The report in the window's Chinese.
QString ReportQText(const Report& report);
