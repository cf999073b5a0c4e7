/*
 * Builds the texts a job shows its user from the facts of a failure, a tool's notice or a cleared
 * interruption; the messages end in a line feed, the console line of a notice does not. Errno
 * values go through ErrorReason, bitmap faults through BitmapFaultReason and byte counts through
 * SizeText, so messages naming the same cause word it alike. Stage messages index two three-entry
 * tables by stage number. A tool's notice arrives as a kind word followed by space-separated
 * fields, which ToolNoticeMessage and ToolNoticeConsoleLine split with a string stream into a
 * message, or into nothing for a kind they don't tell.
 */
#include "job/job_messages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "job/job_files.h"
#include "job/tool_commands.h"
#include "job/tool_runner.h"
#include "protocol/tool_results.h"

namespace {

// kNone gives empty text; the two "too large" faults share one message.
std::string BitmapFaultReason(BitmapFault fault) {
  switch (fault) {
    case BitmapFault::kNone: return {};
    case BitmapFault::kNotABitmap: return "不是位图文件";
    case BitmapFault::kTruncated: return "位图文件不完整";
    case BitmapFault::kUnsupportedHeader: return "位图的文件头类型不支持";
    case BitmapFault::kCompressed: return "暂不支持该类型位图(压缩的位图)";
    case BitmapFault::kWrongBitCount: return "位图的颜色位数不对";
    case BitmapFault::kNegativeWidth: return "位图的宽度是负数";
    case BitmapFault::kTooLarge:
    case BitmapFault::kTooLargeForChunk: return "位图太大, 放不进一帧";
    case BitmapFault::kSizeMismatch: return "24 位位图和 256 色位图的大小不同";
    case BitmapFault::kOutOfMemory: return "内存不足";
  }
  // Reached only by a value no case names, which then reads like kNone.
  return {};
}

// A size in decimal megabytes, or gigabytes with one decimal from 1 GB on, as file managers show
// them; rounded up or down as `up` says, so that a need never reads as less than it is, nor the
// space free as more.
std::string SizeText(std::uint64_t bytes, bool up) {
  // Decides the rounding once for both ranges: 1,500,001 bytes is "2 MB" when up and "1 MB" when
  // down.
  const auto rounded = [&](double units) { return up ? std::ceil(units) : std::floor(units); };
  char text[32];
  if (bytes >= 1'000'000'000) {
    // Rounds in tenths of a gigabyte before dividing by ten: 1,234,567,890 bytes gives 12.35
    // tenths, so "1.3 GB" up and "1.2 GB" down.
    std::snprintf(text, sizeof text, "%.1f GB", rounded(static_cast<double>(bytes) / 1e8) / 10);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", rounded(static_cast<double>(bytes) / 1e6));
  }
  return text;
}

// What each stage's tool was to do, as its failure names it.
constexpr const char* kStageWork[] = {"无法缩小视频", "无法提取声音", "无法导出帧图像"};
// Where each stage writes: the reduced video and the sound beside the source, the frames in "temp".
constexpr const char* kStageWritesTo[] = {"源文件旁边", "源文件旁边", "工作文件夹"};

}  // namespace

// The common errno values get their own wording; any other falls through to the C library's text
// for it.
std::string ErrorReason(int error) {
  switch (error) {
    case ENOENT: return "没有这个文件或文件夹";
    case EACCES: return "没有权限";
    case EPERM: return "不允许这样做";
    case EROFS: return "文件系统是只读的";
    case EISDIR: return "那是一个文件夹";
    case ENOTDIR: return "路径中有一部分不是文件夹";
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "超出了磁盘配额";
    case ENAMETOOLONG: return "文件名太长";
    case ELOOP: return "符号链接太多";
    case EIO: return "读写出错";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    default: return std::strerror(error);
  }
}

std::string SourceUnreadableMessage(const std::string& source, int error) {
  return "输入文件存在, 但无法读取: " + source + " (" + ErrorReason(error) + ")\n";
}

std::string SourceNotAFileMessage(const std::string& source) {
  return "输入文件不是普通文件(可能是管道、设备或套接字), 无法转换: " + source + "\n";
}

std::string UnusablePathMessage(const std::string& path) {
  return "路径中有双引号、制表符或换行, 无法使用: " + path + "\n";
}

std::string PathTooLongMessage(const std::string& path, std::size_t longest) {
  return "路径太长(最多 " + std::to_string(longest) + " 字节): " + path + "\n";
}

std::string NameTooLongMessage(const std::string& folder, const std::string& name, long longest) {
  return "文件名太长: 转换要在 " + folder + " 里建立的文件 " + name + " 有 " + std::to_string(name.size()) +
         " 字节, 那里的文件系统最多允许 " + std::to_string(longest) + " 字节, 请把源文件或目标文件改成短一些的名字\n";
}

std::string WorkFolderUnreadableMessage(const std::string& folder, int error) {
  return "无法使用工作文件夹 " + folder + ": " + ErrorReason(error) + "\n";
}

// The English line comes first, then the Chinese line with the path.
std::string TargetNotCreatedMessage(const std::string& target, int error) {
  // Creating a file fails with ENOENT only when its folder is missing.
  return "Can't create the outputfile\n无法创建目标文件: " + target + " (" +
         (error == ENOENT ? "目标文件夹不存在" : ErrorReason(error)) + ")\n";
}

std::string FrameFilesLeftMessage(const std::string& tempFolder) {
  return "文件夹 " + tempFolder +
         " 里有以前的转换留下的帧文件(00000001.jpg, 00000001.jpg.bmp, 00000001.jpg_24.bmp 等), 请先删除它们再开始\n";
}

std::string TempNotAFolderMessage(const std::string& tempFolder) {
  return "转换要在 " + tempFolder + " 里放帧文件, 但那里有一个同名的文件, 请把它移走或改名后再开始\n";
}

std::string WorkFolderBusyMessage(const std::string& folder) {
  return "另一个转换正在使用文件夹 " + folder + ", 请等它结束后再开始\n";
}

std::string IntermediateTakenMessage(const std::string& path) {
  return "转换要在源文件旁边使用的文件名已经有文件了: " + path + "\n请把这个文件移走或改名后再开始\n";
}

std::string IntermediateNotCreatedMessage(const std::string& path, int error) {
  return "无法创建中间文件: " + path + " (" + ErrorReason(error) +
         ")\n转换要在源文件旁边写入中间文件, 源文件在只读的位置时, 请先把它复制到可以写入的文件夹\n";
}

std::string RecordNotWrittenMessage(const std::string& path, int error) {
  return "无法写入转换记录 " + path + ": " + ErrorReason(error) + "\n";
}

std::string InterruptedJobClearedMessage(const InterruptedJob& cleared) {
  std::string named;
  // Puts ", " before every name but the first, so two files read "a, b".
  for (const std::string& file : cleared.files) named += (named.empty() ? "" : ", ") + file;
  // Frame files are counted, not named, and come after the named files.
  if (cleared.frameFiles > 0) {
    named += (named.empty() ? "" : ", ") + std::string("temp 里的 ") + std::to_string(cleared.frameFiles) + " 个帧文件";
  }
  // With nothing to name, the message ends without a colon.
  return "已清除一次中断的转换留下的文件" + (named.empty() ? std::string() : ": " + named) + "\n";
}

std::string ToolNotStartedMessage(const std::string& toolName, const std::string& toolsFolder) {
  return "无法启动工具 " + toolName + ": 它不在 " + toolsFolder + " 里, 或者不能运行\n";
}

// `stage` must be 0, 1 or 2, since the two tables have three entries each.
std::string StageFailedMessage(int stage, const ToolRun& run) {
  // Tested first, so a tool ended by a signal is told as that whatever stage it was.
  if (run.exitStatus > 128) return std::string(kStageWork[stage]) + ": " + ToolEndedWithoutReason(run.exitStatus) + "\n";
  // Names where the stage writes, so the user knows which disk to free.
  if (run.exitStatus == kToolDiskFull) {
    return std::string(kStageWork[stage]) + ": " + kStageWritesTo[stage] + "的磁盘空间不足 (" + run.Reason() + ")\n";
  }
  // A reduced video that fails for any other cause most likely met a source that is no video.
  if (stage == 0 && (run.exitStatus == kToolNotVideo || run.exitStatus == kToolFailed)) {
    return "这个文件无法作为视频读取: " + run.Reason() + "\n";
  }
  // Any other exit is told by the tool's own reason under the stage's work.
  return std::string(kStageWork[stage]) + ": " + run.Reason() + "\n";
}

std::string FrameToolFailedMessage(int frameNumber, const std::string& reason) {
  return "第 " + std::to_string(frameNumber) + " 帧无法转换成位图: " + reason + "\n";
}

std::string FrameBitmapMissingMessage(int frameNumber, const std::string& path) {
  return "第 " + std::to_string(frameNumber) + " 帧的位图没有生成: " + path + "\n";
}

std::string FrameBitmapRefusedMessage(int frameNumber, const std::string& path, BitmapFault fault) {
  return "第 " + std::to_string(frameNumber) + " 帧的位图无法使用: " + path + " (" + BitmapFaultReason(fault) + ")\n";
}

std::string FrameSizeChangedMessage(int frameNumber, int width, int height, int filmWidth, int filmHeight) {
  return "第 " + std::to_string(frameNumber) + " 帧的大小是 " + std::to_string(width) + " × " + std::to_string(height) +
         ", 和前面的帧(" + std::to_string(filmWidth) + " × " + std::to_string(filmHeight) + ")不同\n";
}

// For example 137 reads as signal 9, and 1 reads as exit status 1.
std::string ToolEndedWithoutReason(int exitStatus) {
  // The shell's convention, which the platform's wait follows: above 128 a signal ended it.
  return exitStatus > 128 ? "工具被信号 " + std::to_string(exitStatus - 128) + " 终止"
                          : "工具的退出状态是 " + std::to_string(exitStatus);
}

std::string TooFewFramesMessage(std::size_t frames) {
  return "只转换了 " + std::to_string(frames) + " 帧, 少于一个文件至少需要的 8 帧, 没有生成目标文件\n";
}

std::string SoundUnreadableMessage(const std::string& path, const std::string& reason) {
  return "无法读取声音文件 " + path + ": " + reason + "\n";
}

std::string SoundMissingMessage(const std::string& path) { return "声音文件不见了: " + path + "\n"; }

std::string SoundBrokenMessage(const std::string& path, const std::string& problem) {
  return "声音文件不完整: " + path + ": " + problem + "\n";
}

std::string OutputWriteFailedMessage(const std::string& target, int error) {
  return "无法写入目标文件 " + target + ": " + ErrorReason(error) + "\n";
}

std::string OutputNotMovedMessage(const std::string& target, int error) {
  return "无法把转换好的文件放到 " + target + ": " + ErrorReason(error) + "\n";
}

std::string OutputReadBackFailedMessage(const std::string& target, const std::string& problem) {
  return "转换好的文件读回来检查时有错, 没有放到 " + target + ": " + problem + "\n";
}

std::string TargetAppearedMessage(const std::string& target) {
  return "转换期间目标文件 " + target + " 出现了, 保留它, 没有替换\n";
}

// Joins folders with " 和 ", so one folder reads alone and two read as a pair.
std::string DiskSpaceLackingMessage(const std::vector<std::string>& folders, std::uint64_t needed, std::uint64_t available) {
  std::string named;
  for (const std::string& folder : folders) named += (named.empty() ? "" : " 和 ") + folder;
  // Rounds the need up and the free space down, so the shortfall is never understated.
  return "磁盘空间不足: 转换这个视频要在 " + named + " 里暂时使用约 " + SizeText(needed, true) + ", 但那里只剩 " +
         SizeText(available, false) + ", 请先腾出空间再开始\n";
}

// Each field is read as one word; a field the notice lacks stays empty and shows as nothing in the
// message.
std::string ToolNoticeMessage(std::string_view notice) {
  std::istringstream details{std::string(notice)};
  std::string kind;
  details >> kind;
  if (kind == kShorterThanClaimed) {
    std::string claimed, decoded;
    details >> claimed >> decoded;
    return "警告: 源文件可能不完整(比如没有下载完): 它的容器说有 " + claimed + " 秒, 但只能解码出 " + decoded +
           " 秒, 转换好的文件只有这么长\n";
  }
  if (kind == kColoursUnconverted) {
    std::string reason, detail;
    details >> reason;
    // Reads the rest of the line after the reason, so a detail with spaces stays whole.
    std::getline(details >> std::ws, detail);
    if (reason == kColoursDolbyVision) {
      return "警告: 颜色可能不对: 源文件是杜比视界(Dolby Vision, profile " + detail +
             ")视频, 没有可以换算成普通颜色的基础层\n";
    }
    return "警告: 颜色可能不对: 源文件的颜色特性(" + detail + ")无法换算成播放器的颜色\n";
  }
  if (kind == kSoundTrackTaken) {
    std::string number, count, language, title;
    details >> number >> count >> language;
    // The title is the rest of the line and may hold spaces; an absent title stays empty and is
    // left out.
    std::getline(details >> std::ws, title);
    std::vector<std::string> named;
    // "und" marks an undetermined language, so it is not shown.
    if (language != "und") named.push_back("语言: " + language);
    if (!title.empty()) named.push_back("标题: " + title);
    std::string message = "提示: 源文件有 " + count + " 条声音轨道, 转换用的是第 " + number + " 条";
    // The first fact opens the parenthesis and later ones follow a comma: language "eng" and no
    // title give "(语言: eng)".
    for (std::size_t fact = 0; fact < named.size(); ++fact) message += (fact == 0 ? "(" : ", ") + named[fact];
    return message + (named.empty() ? "\n" : ")\n");
  }
  // A kind this function doesn't tell, kBordersCropped among them, yields empty text.
  return {};
}

std::string ToolNoticeConsoleLine(std::string_view notice) {
  std::istringstream details{std::string(notice)};
  std::string kind;
  details >> kind;
  // Fields come as cropped width, height, left, top, then the whole size: "1920 800 0 140 1920
  // 1080" prints "Cropped the black borders: 1920x1080 to 1920x800 at 0,140".
  if (kind == kBordersCropped) {
    std::string width, height, left, top, wholeWidth, wholeHeight;
    details >> width >> height >> left >> top >> wholeWidth >> wholeHeight;
    return "Cropped the black borders: " + wholeWidth + "x" + wholeHeight + " to " + width + "x" + height + " at " +
           left + "," + top;
  }
  // Every other kind yields no console line.
  return {};
}

std::string SoundLongerMessage(double soundSeconds, double picturesSeconds) {
  char lengths[96];
  // Both lengths are shown to one decimal: 95.04 and 80.0 seconds read as 95.0 and 80.0.
  std::snprintf(lengths, sizeof lengths, "声音有 %.1f 秒, 画面只有 %.1f 秒", soundSeconds, picturesSeconds);
  return std::string("警告: 声音比画面长很多: ") + lengths + ", 画面放完后只有声音\n";
}
