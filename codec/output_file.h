#pragma once

#include <atomic>
#include <cstdio>

// The output stream of the running conversion: the job opens it (its own new file beside the target),
// the frame encoder appends each frame's chunk to it, and whoever ends the job closes and clears it,
// once: the job at its end, or a canceller after the job's worker has stopped.
extern std::atomic<std::FILE*> g_outputFile;

// Closes and clears g_outputFile; once, whichever caller comes first. The result of fclose, 0 when it
// was closed already.
int CloseOutputFile();
