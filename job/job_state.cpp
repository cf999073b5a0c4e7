#include "job/job_state.h"

std::string g_startDirectory;
std::string g_workDirectory;
std::atomic<int> g_cancelRequested{0};
ProcessInformation g_toolProcess;
ProcessInformation g_pairedToolProcess;
ContainerHeader g_containerHeader;
std::atomic<JobOutcome> g_jobOutcome{JobOutcome::kNone};
ToolTimes g_toolTimes;

void ResetJobState() {
  g_cancelRequested = 0;
  // The tool records need nothing: they are zero whenever no tool runs, and none runs between jobs.
  g_outputFile = nullptr;
  g_jobOutcome = JobOutcome::kNone;
}
