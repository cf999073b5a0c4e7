#pragma once

// The engine's reports, stages and console lines put into words. Reports are told in the language of
// the catalogue given (texts/catalogue.h); the stage texts and the console lines are the converter's
// own, the same in every language.

#include <string>

#include "job/console_line.h"
#include "job/report.h"
#include "job/stage.h"
#include "texts/catalogue.h"

// What the report says, ending in a line feed.
std::string ReportText(const Report& report, const Catalogue& catalogue);

// "1. Make avi..." to "5. Make complete".
const char* StageText(Stage stage);

// The line as the converter has always printed it on its console, without a line end.
std::string ConsoleLineText(const ConsoleLine& line);

// The reason of a failed file operation (an errno value).
std::string ErrorText(int error, const Catalogue& catalogue);
