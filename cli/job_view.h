#pragma once

// What a console front end shows of the job that runs: its stage announcements, its progress-bar
// messages, and a clean line for the messages the job shows on standard error.

#include "platform/window_messages.h"

class JobView {
 public:
  virtual ~JobView() = default;
  // The handler of WM_CONVERT_STAGE.
  virtual void ShowStage(WPARAM stage) = 0;
  // The handler of the progress bar's window: applies the message and draws the result.
  virtual LRESULT ApplyProgress(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Clears a progress line drawn in place, so that the next text starts on a clean line.
  virtual void ClearProgressLine() = 0;
};
