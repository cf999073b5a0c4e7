#pragma once

// The interface thread's event loop as the engine's door needs it (platform/event_loop.h): the work a
// job's threads hand to the dialog runs in Qt's own loop, in every loop that runs on the thread (the
// wait for a job, message boxes, the about box), so the window keeps answering meanwhile.

#include "platform/event_loop.h"

class QObject;

class QtEventLoop final : public EventLoop {
 public:
  // Belongs to the calling thread, which must be Qt's main thread.
  QtEventLoop();
  ~QtEventLoop() override;

  void RunUntil(const std::function<bool()>& done) override;
  void Wake() override;

 private:
  QObject* receiver_;
};
