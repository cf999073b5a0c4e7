#include "app/qt_event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <atomic>

namespace {

// Takes the wake-up events on the interface thread. It never looks at them: each one only means
// "run what was handed over". The event is made on the waking thread and handed over inside Qt,
// whose locks no race detector sees, so none of our code may touch its memory: our event filters
// look at an event's receiver first.
class Receiver final : public QObject {
 public:
  explicit Receiver(EventLoop& loop) : loop_(loop) {}
  bool event(QEvent*) override {
    pending.store(false);
    loop_.RunPosted();
    return true;
  }
  // One queued wake-up at a time is enough: it runs everything handed over until it runs.
  std::atomic<bool> pending{false};

 private:
  EventLoop& loop_;
};

}  // namespace

QtEventLoop::QtEventLoop() : receiver_(new Receiver(*this)) {}

QtEventLoop::~QtEventLoop() { delete receiver_; }

void QtEventLoop::RunUntil(const std::function<bool()>& done) {
  // Every wake posts an event, so each round returns after one and done() is looked at again.
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtEventLoop::Wake() {
  auto* receiver = static_cast<Receiver*>(receiver_);
  if (receiver->pending.exchange(true)) return;
  QCoreApplication::postEvent(receiver, new QEvent(QEvent::User));
}
