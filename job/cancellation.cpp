#include "job/cancellation.h"

#include "codec/output_file.h"
#include "job/job_files.h"
#include "job/job_state.h"
#include "job/tool_runner.h"
#include "platform/thread.h"

void CancelConversion(WorkerThread& worker) {
  // The flag goes up before the kill: the worker's wait for a tool returns because of the kill,
  // and its test right after must see the flag.
  g_cancelRequested = 1;
  TerminateTools();
  WaitWithMessages(worker);

  // A worker that stopped at a cancel point left the output open; one that reached its end closed it.
  CloseOutputFile();
  ReleaseJobFiles(CurrentJobFiles());
}
