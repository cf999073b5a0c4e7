/*
 * Shares the output stream; the atomic exchange lets only the first closer receive the pointer.
 */
#include "codec/output_file.h"

std::atomic<std::FILE*> g_outputFile{nullptr};

int CloseOutputFile() {
  std::FILE* output = g_outputFile.exchange(nullptr);
  return output != nullptr ? std::fclose(output) : 0;
}
