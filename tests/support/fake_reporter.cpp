// The stand-in tools' progress reporter: runs its steps in order on one connection to the progress
// port, as a tool's reporter does, each report naming the stand-in (this program's parent) as the
// tool's process. A step is a report ("cur:1 Total:8"), "wait:<file>" (until the file exists) or
// "gone:<file>" (until it no longer does), at most 20 s, else exit 1; "touch:<file>" or
// "copy:<from>:<to>".

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/progress_protocol.h"

int main(int argc, char** argv) {
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = ProgressAddress();
  const bool connected = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    if (step.starts_with("wait:") || step.starts_with("gone:")) {
      const bool toExist = step.starts_with("wait:");
      const std::filesystem::path file(step.substr(5));
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::filesystem::exists(file) != toExist) {
        if (std::chrono::steady_clock::now() > end) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else if (step.starts_with("touch:")) {
      std::filesystem::path file(step.substr(6));
      std::ofstream(file).put('\n');
    } else if (step.starts_with("copy:")) {
      const std::string_view paths = step.substr(5);
      const std::size_t colon = paths.find(':');
      std::filesystem::copy_file(paths.substr(0, colon), paths.substr(colon + 1),
                                 std::filesystem::copy_options::overwrite_existing);
    } else if (connected) {
      std::string report = std::string(step) + " " + std::string(kProcessKey) + std::to_string(getppid());
      report.resize(kReportSize, '\0');
      (void)send(connection, report.data(), report.size(), MSG_NOSIGNAL);
    }
  }
  close(connection);
  return 0;
}
