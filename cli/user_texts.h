#pragma once

// The command line's texts in the user's language: gettext's catalogue for the user's locale (English
// where the locale is English, C, or of a language without a catalogue).

#include "texts/catalogue.h"

// Takes the user's locale for the texts, once, before anything is told.
void UseTheUsersLanguage();
// The catalogue of the user's language.
const Catalogue& UserCatalogue();
