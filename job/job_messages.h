#pragma once

// Every message a job shows its user, in one place: Chinese, in the style of the dialog's own texts
// (a comma and a space between clauses, a colon before what is named, a line feed at the end). The
// dialog shows them in its message boxes and the command-line converter on standard error.

#include <climits>
#include <cstddef>
#include <string>

inline constexpr char kSourceNameMessage[] = "输入文件格式不对, 请输入想要编辑的文件名如:XXX.avi等\n";
inline constexpr char kSourceMissingMessage[] = "输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n";

// The job text, target, tab and source, fits in this many bytes with its terminator: each path as long
// as the system allows.
inline constexpr std::size_t kLongestJobText = 2 * PATH_MAX;
inline constexpr char kJobTextTooLongMessage[] = "源文件和目标文件的路径太长, 请选短一些的路径\n";
inline constexpr char kWorkerNotStartedMessage[] = "无法开始转换, 请重新再试\n";

// The reason of a failed file operation (an errno value) as the messages name it.
std::string ErrorReason(int error);

std::string SourceUnreadableMessage(const std::string& source, int error);
std::string UnusablePathMessage(const std::string& path);
std::string PathTooLongMessage(const std::string& path, std::size_t longest);
std::string CurrentFolderUnreadableMessage(int error);
// The converter's own line "Can't create the outputfile", then the path and the reason.
std::string TargetNotCreatedMessage(const std::string& target, int error);
std::string FrameFilesLeftMessage(const std::string& tempFolder);
std::string WorkFolderBusyMessage(const std::string& folder);
std::string IntermediateTakenMessage(const std::string& path);
inline constexpr char kProgressPortBusyMessage[] =
    "无法打开进度端口 127.0.0.1:5000, 可能有别的程序正在使用它, 转换没有开始\n";
std::string ToolNotStartedMessage(const std::string& toolName, const std::string& toolsFolder);
// A stage's tool ended in failure: stage 0 could not read the source as video, 1 could not extract
// the sound, 2 could not dump the frames.
std::string StageFailedMessage(int stage, const std::string& reason);
std::string FrameToolFailedMessage(int frameNumber, const std::string& reason);
std::string FrameBitmapMissingMessage(int frameNumber, const std::string& path);
std::string ToolEndedWithoutReason(int exitStatus);
std::string TooFewFramesMessage(std::size_t frames);
inline constexpr char kVideoTooLongMessage[] = "视频太长, 它的帧放不进一个输出文件\n";
std::string SoundUnreadableMessage(const std::string& path, const std::string& reason);
std::string SoundMissingMessage(const std::string& path);
std::string SoundBrokenMessage(const std::string& path, const std::string& problem);
std::string OutputWriteFailedMessage(const std::string& target, int error);
std::string OutputNotMovedMessage(const std::string& target, int error);
