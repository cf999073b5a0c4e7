#pragma once

// What every fuzz target shares: a check that makes libFuzzer keep the input, a watch on the size of
// allocations, and the input in the shapes the readers take it (a file with a path, a list of
// records).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzzing {

// Prints the broken condition and aborts, so that libFuzzer stops and keeps the input as a crash.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

}  // namespace fuzzing

#define FUZZ_CHECK(condition) ((condition) ? void() : ::fuzzing::Fail(#condition, __FILE__, __LINE__))

namespace fuzzing {

using Bytes = std::span<const std::uint8_t>;

// For its lifetime, the largest single allocation that the thread which made it asks for.
class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  std::size_t Largest() const;
};

// Enough for the readers' fixed-size work (messages, headers, small tables) whatever the input.
inline constexpr std::size_t kSmallAllocation = 64 * 1024;

// Puts `bytes` into the one anonymous memory file of the process and returns a path that opens it,
// for the readers that take a path.
std::string InputFilePath(Bytes bytes);

// Inputs that hold several files: each record is a 2-byte little-endian length and that many bytes.
// A last record cut short keeps what is there.
std::vector<Bytes> SplitRecords(Bytes input);
void AppendRecord(std::vector<std::uint8_t>& input, Bytes record);

}  // namespace fuzzing
