#pragma once

// Running one helper program (ffmpeg, ffprobe) as a child that cannot outlive this tool.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Makes this process end when the program that started it dies, however it dies, so that a converter
// killed during a conversion leaves no tool (and, through RunChild, no ffmpeg) running on. Called
// first thing in a tool's main.
void EndWithParent();

// What gets each chunk a child writes to one of its descriptors; false to read no more of it, after
// which the child's writes there fail (a broken pipe ends a child that does not handle it).
using OutputReader = std::function<bool(std::string_view chunk)>;

// Starts `program` with `arguments` (without argv[0]), this process's standard streams and current
// directory, and hands every chunk that the child writes to its file descriptor `outputFd` to
// `onOutput` until the child closes it. The child is killed when this tool dies, so a killed tool
// never leaves its ffmpeg running; strictly, when the calling thread ends, which this call outlives
// the child for, so any thread may run it. Reaps the child and returns its exit
// status (128 + signal number when a signal ended it), or 127 when it could not be started.
int RunChild(const std::string& program, const std::vector<std::string>& arguments, int outputFd,
             const OutputReader& onOutput);

// One of the child's descriptors that RunChild reads: its number in the child, and what gets each
// chunk written to it.
struct ChildOutput {
  int childFd;
  OutputReader onOutput;
};

// As above, for several of the child's descriptors at once (its standard error among them, for
// instance), each read as its chunks come, until the child has closed them all.
int RunChild(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<ChildOutput>& outputs);

}  // namespace tools
