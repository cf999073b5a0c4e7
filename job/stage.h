#pragma once

// A job's stages, in the order they are announced.

#include <cstdint>

enum class Stage { kReduceVideo, kExtractSound, kDumpFrames, kCodeFrames, kComplete };

// The frame stage's progress counts its frames, then these steps: the sound and the header.
inline constexpr std::uint64_t kStepsAfterFrames = 2;
