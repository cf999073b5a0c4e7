/*
 * Derives targets from sources and the batch's time estimate. BatchTimeLeft weighs each file by
 * its bytes and follows the running file's stage and steps, reset by BeginFile, OnStage and
 * EndFile. WeightDone adds the finished weight to the running file's frame-stage share.
 * FrameStagePace works apart from it, from one stage's steps and time.
 */
#include "job/batch_rules.h"

#include <algorithm>
#include <map>

#include "platform/path.h"

namespace {

constexpr std::size_t kSourceTypeLength = 4;  // ".avi" and the others, as file_types.h judges them
constexpr char kTargetType[] = ".mox";

}  // namespace

std::string BatchTargetName(std::string_view source) {
  const std::size_t separator = source.rfind(kPathSeparator);
  const std::string_view name = separator == std::string_view::npos ? source : source.substr(separator + 1);
  // The last four characters go whatever they are. Example: "a.avi" keeps "a" and gives "a.mox"; a
  // shorter name gives just ".mox".
  return std::string(name.substr(0, name.size() - std::min(name.size(), kSourceTypeLength))) + kTargetType;
}

std::vector<std::pair<std::size_t, std::size_t>> SameTargetSources(const std::vector<std::string>& sources) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::map<std::string, std::size_t> sourceOfTarget;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // emplace keeps the first index for a name, so each later duplicate pairs with the first
    // source of that name.
    const auto [earlier, isNew] = sourceOfTarget.emplace(BatchTargetName(sources[i]), i);
    if (!isNew) pairs.emplace_back(earlier->second, i);
  }
  return pairs;
}

BatchTimeLeft::BatchTimeLeft(const std::vector<std::uintmax_t>& sourceBytes) {
  // Example: sizes 0 and 300 weigh 1 and 300, total 301.
  for (const std::uintmax_t bytes : sourceBytes) weights_.push_back(std::max<double>(static_cast<double>(bytes), 1));
  for (const double weight : weights_) totalWeight_ += weight;
}

void BatchTimeLeft::BeginFile(std::size_t index) {
  file_ = index;
  stage_ = Stage::kReduceVideo;
  done_ = total_ = 0;
}

void BatchTimeLeft::OnStage(Stage stage) {
  stage_ = stage;
  // What the progress held belongs to the stage before.
  done_ = total_ = 0;
}

void BatchTimeLeft::OnProgress(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
}

void BatchTimeLeft::EndFile(bool converted) {
  if (converted) {
    convertedWeight_ += weights_[file_];
  } else {
    // Leaving the total lets the estimate scale to the files that remain.
    totalWeight_ -= weights_[file_];
  }
  stage_ = Stage::kReduceVideo;
  done_ = total_ = 0;
}

double BatchTimeLeft::WeightDone() const {
  // Complete counts the whole file before EndFile adds it to convertedWeight_.
  if (stage_ == Stage::kComplete) return convertedWeight_ + weights_[file_];
  if (stage_ != Stage::kCodeFrames || total_ == 0) return convertedWeight_;
  // Example: 300 converted, weight 200 at 50 of 100 steps gives 400; done beyond total is clamped.
  return convertedWeight_ +
         weights_[file_] * static_cast<double>(std::min(done_, total_)) / static_cast<double>(total_);
}

std::optional<double> BatchTimeLeft::SecondsLeft(double elapsedSeconds) const {
  const double done = WeightDone();
  if (done <= 0) return std::nullopt;
  // Example: 60 s elapsed, 100 done of 400 gives 60 * 300 / 100 = 180 s.
  return elapsedSeconds * std::max(totalWeight_ - done, 0.0) / done;
}

double BatchTimeLeft::FractionDone() const {
  return totalWeight_ > 0 ? std::min(WeightDone() / totalWeight_, 1.0) : 0;
}

std::optional<FramePace> FrameStagePace(std::uint64_t done, std::uint64_t total, double elapsedSeconds) {
  if (total < kStepsAfterFrames || done == 0 || elapsedSeconds <= 0) return std::nullopt;
  const std::uint64_t frames = total - kStepsAfterFrames;
  const double framesPerSecond = static_cast<double>(done) / elapsedSeconds;
  // Example: 40 done in 20 s is 2 a second; with 100 frames, 60 left take 30 s.
  return FramePace{framesPerSecond, static_cast<double>(frames > done ? frames - done : 0) / framesPerSecond};
}
