#pragma once

// Running one tool to its end as g_toolProcess.

#include <string>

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
