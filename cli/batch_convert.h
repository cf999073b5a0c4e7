#pragma once

// A batch: each source converted in turn into <output folder>/<its name without its type>.mox,
// through the same one-job path as a single conversion.

#include <string>
#include <vector>

struct BatchRequest {
  std::string toolsFolder;
  std::string outputFolder;    // as given
  std::vector<std::string> sources;  // as given
  bool overwrite = false;      // replace a target that exists instead of skipping its source
  bool verbose = false;        // the converter's console lines on standard output too
};

// Checks every source and the targets' names before anything starts (exit 2 for a usage error), then
// converts them in turn: one line for each file on standard output as it ends, then a summary. Exit
// 0 when every source was converted, 1 when one failed or was skipped, 128 + the signal's number
// after a close signal stopped the batch.
int RunBatch(const BatchRequest& request);

