/*
 * Backs the shared fuzz helpers. A failed check prints and aborts. A watch records the largest
 * request seen by the sanitizer's malloc hook while its thread's flag is set. The input can be
 * written into one anonymous memory file reused across calls, or cut into length-prefixed records;
 * AppendRecord writes the shape SplitRecords reads.
 */
#include "support/fuzz_support.h"

#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace fuzzing {

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", file, line, condition);
  std::abort();
}

namespace {

// Set only on the thread of the running watch: libFuzzer's own threads allocate too.
thread_local bool watching = false;
std::size_t largestAllocation = 0;

void OnAllocate(const volatile void*, std::size_t size) {
  if (watching) largestAllocation = std::max(largestAllocation, size);
}
void OnFree(const volatile void*) {}

}  // namespace

AllocationWatch::AllocationWatch() {
  // The local static installs the hooks once, on the first watch; they stay in place afterwards,
  // and only the thread flag decides what counts.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
  FUZZ_CHECK(installed);
  // A nested watch would reset this figure, and its end would stop the outer one's counting.
  largestAllocation = 0;
  watching = true;
}

AllocationWatch::~AllocationWatch() { watching = false; }

std::size_t AllocationWatch::Largest() const { return largestAllocation; }

std::string InputFilePath(Bytes bytes) {
  // Made on the first call and reused: truncating before each write keeps a shorter input free of
  // the last one's bytes.
  static const int descriptor = memfd_create("fuzz-input", MFD_CLOEXEC);
  FUZZ_CHECK(descriptor >= 0);
  FUZZ_CHECK(ftruncate(descriptor, 0) == 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = pwrite(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
  return "/proc/self/fd/" + std::to_string(descriptor);
}

std::vector<Bytes> SplitRecords(Bytes input) {
  std::vector<Bytes> records;
  while (input.size() >= 2) {
    // Example: bytes 05 00 then three bytes give a record of those three; two bytes alone give one
    // empty record.
    const std::size_t length = std::min<std::size_t>(input[0] | input[1] << 8, input.size() - 2);
    records.push_back(input.subspan(2, length));
    input = input.subspan(2 + length);
  }
  return records;
}

void AppendRecord(std::vector<std::uint8_t>& input, Bytes record) {
  FUZZ_CHECK(record.size() <= 0xFFFF);
  input.push_back(static_cast<std::uint8_t>(record.size()));
  input.push_back(static_cast<std::uint8_t>(record.size() >> 8));
  input.insert(input.end(), record.begin(), record.end());
}

}  // namespace fuzzing
