#pragma once

// The line at the bottom of a terminal that a progress bar is drawn on, again and again in place,
// under the messages that scroll above it.

#include <cstdio>
#include <string>

class TerminalLine {
 public:
  explicit TerminalLine(std::FILE* out) : out_(out) {}

  // Draws `text` over the line.
  void Draw(const std::string& text) {
    std::fputs(("\r" + text + "\033[K").c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
  }
  // Empties the line, so that the next text starts on a clean one; nothing when none was drawn.
  void Clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
  }

  // "[####------]" of `width` cells, `fraction` of them filled.
  static std::string Bar(double fraction, int width) {
    const int filled = static_cast<int>(fraction * width);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
  }

 private:
  std::FILE* out_;
  bool drawn_ = false;
};
