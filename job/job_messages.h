#pragma once

// Every message a job shows its user, in one place: Chinese, in the style of the dialog's own texts
// (a comma and a space between clauses, a colon before what is named, a line feed at the end). The
// dialog shows them in its message boxes and the command-line converter on standard error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bitmap_input.h"

struct InterruptedJob;
struct ToolRun;

inline constexpr char kSourceNameMessage[] = "输入文件格式不对, 请输入想要编辑的文件名如:XXX.avi等\n";
inline constexpr char kSourceMissingMessage[] = "输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n";
inline constexpr char kWorkerNotStartedMessage[] = "无法开始转换, 请重新再试\n";
inline constexpr char kConversionRunningMessage[] =
    "已经有一个转换正在进行(进度端口 127.0.0.1:5000 被占用), 请等它结束后再开始\n";
inline constexpr char kVideoTooLongMessage[] = "视频太长, 它的帧放不进一个输出文件\n";

// The reason of a failed file operation (an errno value) as the messages name it.
std::string ErrorReason(int error);

std::string SourceUnreadableMessage(const std::string& source, int error);
std::string SourceNotAFileMessage(const std::string& source);
std::string UnusablePathMessage(const std::string& path);
std::string PathTooLongMessage(const std::string& path, std::size_t longest);
// A name the job would make in `folder` is longer than the folder's file system takes.
std::string NameTooLongMessage(const std::string& folder, const std::string& name, long longest);
std::string WorkFolderUnreadableMessage(const std::string& folder, int error);
// The converter's own line "Can't create the outputfile", then the path and the reason.
std::string TargetNotCreatedMessage(const std::string& target, int error);
std::string FrameFilesLeftMessage(const std::string& tempFolder);
std::string TempNotAFolderMessage(const std::string& tempFolder);
std::string WorkFolderBusyMessage(const std::string& folder);
std::string IntermediateTakenMessage(const std::string& path);
std::string IntermediateNotCreatedMessage(const std::string& path, int error);
std::string RecordNotWrittenMessage(const std::string& path, int error);
std::string InterruptedJobClearedMessage(const InterruptedJob& cleared);
std::string ToolNotStartedMessage(const std::string& toolName, const std::string& toolsFolder);
// A stage's tool (0 the reduced video, 1 the sound, 2 the frame dump) ended in failure, told by its
// cause: the source no video, a full disk, a signal, or else the tool's own reason.
std::string StageFailedMessage(int stage, const ToolRun& run);
std::string FrameToolFailedMessage(int frameNumber, const std::string& reason);
std::string FrameBitmapMissingMessage(int frameNumber, const std::string& path);
// A frame's bitmap that the frame coder refused.
std::string FrameBitmapRefusedMessage(int frameNumber, const std::string& path, BitmapFault fault);
std::string FrameSizeChangedMessage(int frameNumber, int width, int height, int filmWidth, int filmHeight);
std::string ToolEndedWithoutReason(int exitStatus);
std::string TooFewFramesMessage(std::size_t frames);
std::string SoundUnreadableMessage(const std::string& path, const std::string& reason);
std::string SoundMissingMessage(const std::string& path);
std::string SoundBrokenMessage(const std::string& path, const std::string& problem);
std::string OutputWriteFailedMessage(const std::string& target, int error);
std::string OutputNotMovedMessage(const std::string& target, int error);
std::string OutputReadBackFailedMessage(const std::string& target, const std::string& problem);
std::string TargetAppearedMessage(const std::string& target);
// The file system of `folders` (one folder, or the source's and the work folder on one file system)
// has `available` bytes free of the `needed` that the job's files would take there at once.
std::string DiskSpaceLackingMessage(const std::vector<std::string>& folders, std::uint64_t needed, std::uint64_t available);
// A notice of a tool's run that ended well (protocol/tool_results.h) as a warning or a note; empty for
// a notice of a kind no message tells.
std::string ToolNoticeMessage(std::string_view notice);
// The console line of a tool's notice, told as its run ends; empty for a notice of a kind no console
// line tells.
std::string ToolNoticeConsoleLine(std::string_view notice);
// The film's sound goes on well after its pictures end; both lengths in seconds.
std::string SoundLongerMessage(double soundSeconds, double picturesSeconds);
