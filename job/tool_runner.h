#pragma once

// Running tools to their end as g_toolProcess (and g_pairedToolProcess), and ending them early.

#include <string>
#include <utility>

struct ToolRun {
  bool started = false;
  // The tool's exit status (128 + signal number when a signal ended it); meaningful when started.
  int exitStatus = 0;
  // The last line the tool wrote to its standard error: its own reason when it fails.
  std::string lastErrorLine;

  bool Succeeded() const { return started && exitStatus == 0; }
  // What went wrong, in the tool's own words where it left any.
  std::string Reason() const;
};

// Starts the command line's program (the platform splits it by the Windows rules) with this
// process's standard output and current directory, and waits for it without a time limit; a close
// request ends the wait by terminating the tool. The tool's standard error is kept, so that a failure
// can be told to the user in the tool's own words.
[[nodiscard]] ToolRun RunTool(const std::string& commandLine);

// Starts both command lines' programs, the first as g_toolProcess and the second as
// g_pairedToolProcess, before waiting for either, so that two independent runs (a frame's two
// bitmaps) share the machine's cores instead of taking turns; otherwise as RunTool.
[[nodiscard]] std::pair<ToolRun, ToolRun> RunToolPair(const std::string& first, const std::string& second);

// What a close request does after raising g_cancelRequested: kills every tool that runs now and
// returns once they have ended. A tool being started meanwhile is ended by its runner.
void TerminateTools();
