#pragma once

// A job's stages, in the order they are announced.
enum class Stage { kReduceVideo, kExtractSound, kDumpFrames, kCodeFrames, kComplete };
