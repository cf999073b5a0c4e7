#pragma once

// Names of our own beside a user's file, that no one else picks by chance.

#include <string>
#include <string_view>

// Six letters and digits, different at every call.
std::string RandomLetters();
// Whether `text` could have come from RandomLetters.
bool IsRandomLetters(std::string_view text);
