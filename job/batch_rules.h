#pragma once

// What a batch of sources follows in the window as on the command line: the target each source
// becomes in the output folder, the sources that would become the same one, and the time a running
// batch has left; and the pace of a job's frame stage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/job_request.h"

// "films/clip.part1.avi" -> "clip.part1.mox": only the type goes, so that names that differ before
// it stay apart. `source` is of one of the six source types.
std::string BatchTargetName(std::string_view source);

// Each source whose target name an earlier source takes already, with that earlier one: pairs of
// indexes into `sources`, the earlier first, in the order of the later.
std::vector<std::pair<std::size_t, std::size_t>> SameTargetSources(const std::vector<std::string>& sources);

// The time a batch has left, from the work done so far. Each source weighs its size in bytes (an
// empty one a byte). A converted file counts whole, the one being converted by the share of its frame
// stage's steps done; the tool stages before it count for nothing, as their share of a file's time is
// not known, and a file that ends unconverted leaves the batch. The time so far per byte done, times
// the bytes still to do, is the time left; nothing is told before the first frames are done.
class BatchTimeLeft {
 public:
  // One size for each source to convert, in the batch's order.
  explicit BatchTimeLeft(const std::vector<std::uintmax_t>& sourceBytes);

  // The file `index` (from 0) begins.
  void BeginFile(std::size_t index);
  void OnStage(Stage stage);
  void OnProgress(std::uint64_t done, std::uint64_t total);
  void EndFile(bool converted);

  // After `elapsedSeconds` of the batch; none while nothing is done.
  std::optional<double> SecondsLeft(double elapsedSeconds) const;
  // The share of the batch's weight done, from 0 to 1.
  double FractionDone() const;

 private:
  double WeightDone() const;

  std::vector<double> weights_;
  double totalWeight_ = 0;
  double convertedWeight_ = 0;
  std::size_t file_ = 0;
  Stage stage_ = Stage::kReduceVideo;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
};

// How fast a frame stage goes: the frames coded per second so far, and the seconds its frames still
// take at that pace (the steps after them not counted).
struct FramePace {
  double framesPerSecond;
  double secondsLeft;
};

// The pace after `elapsedSeconds` of the frame stage, at `done` of its `total` steps; none before its
// first frame.
std::optional<FramePace> FrameStagePace(std::uint64_t done, std::uint64_t total, double elapsedSeconds);
