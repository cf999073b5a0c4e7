#pragma once

// The progress listener of the three tool stages. While a tool runs, one TCP connection on
// 127.0.0.1:5000 carries its reports (protocol/progress_protocol.h); each receive is one report and
// becomes a PBM_SETRANGE and a PBM_SETPOS sent to g_progressBar.
//
// Calling order, all on the job's worker thread, for each stage: StartProgressListener,
// BeginToolStage, the tool run to its end, StopProgressListener. The stop waits for the stage's
// listener thread, which may itself be waiting for the progress bar's thread to take a message: the
// stop must therefore never run on the thread that owns g_progressBar's window, and that thread
// keeps dispatching while a job runs.

#include "platform/unique_fd.h"

// What a start hands to its stage's listener thread.
struct ListenerRecord {
  // The thread takes it over and closes it as soon as the tool has connected, so that no second tool
  // can; when no thread took it, the stop closes it.
  UniqueFd listenSocket;
  // The stop's wake-up for the thread; the listener keeps it.
  int stopEvent = -1;
};

// Filled by every successful start; empty after a failed one, so that its stage's thread takes
// nothing of an earlier stage's.
extern ListenerRecord g_listenerRecord;

// 1 when a socket listens on 127.0.0.1:5000 and g_listenerRecord is filled, 0 on any failure (for
// example another program listening on the port).
[[nodiscard]] int StartProgressListener();
// Posts WM_CONVERT_STAGE (stage, 0) to the main window and starts the stage's listener thread on
// g_listenerRecord.
void BeginToolStage(int stage);
// Wakes and waits for the stage's listener thread, and closes what the start opened. Reports that
// had already arrived are still shown; a connection the tool left open does not hold the stop.
void StopProgressListener();

// The listener thread: takes one connection on the record's socket and turns its reports into
// progress messages until the tool closes it or the stop ends the stage.
void ProgressListenerThread(ListenerRecord record);
