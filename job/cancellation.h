#pragma once

// Cancelling the running conversion from the front end's thread (a close request, or a signal in the
// command-line front end).

class WorkerThread;

// Raises the cancel flag, kills the running tools, and waits, still dispatching the calling thread's
// messages so that the worker's and the listener's sends are answered, until the worker has stopped
// at its next cancel point or its end. Only then, when nothing of the job writes any more, closes the
// output and removes everything the job made (job_files.h): its unfinished output, the intermediate
// files and frame files, and "temp" when the job's tool created it and it is left empty. The target
// stays as it was before the job, and so does every file the job did not make.
void CancelConversion(WorkerThread& worker);
