/*
 * Draws six characters, each picked uniformly from the 62 letters and digits, and checks whether a
 * text has that shape.
 */
#include "platform/random_name.h"

#include <algorithm>
#include <random>

namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kCount = 6;

}  // namespace

std::string RandomLetters() {
  // Seeded once per thread from random_device, so threads never share or lock one generator.
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string letters(kCount, ' ');
  for (char& letter : letters) letter = kLetters[pick(generator)];
  return letters;
}

bool IsRandomLetters(std::string_view text) {
  return text.size() == kCount &&
         std::all_of(text.begin(), text.end(), [](char c) { return kLetters.find(c) != std::string_view::npos; });
}
