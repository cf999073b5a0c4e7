#pragma once

// Names of our own beside a user's file, that no one else picks by chance.

#include <string>

// Six letters and digits, different at every call.
std::string RandomLetters();
