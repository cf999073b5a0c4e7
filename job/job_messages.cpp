#include "job/job_messages.h"

#include <cerrno>
#include <cstring>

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

std::string UnusablePathMessage(const std::string& path) {
  return "路径中有双引号、制表符或换行, 无法使用: " + path + "\n";
}

std::string PathTooLongMessage(const std::string& path, std::size_t longest) {
  return "路径太长(最多 " + std::to_string(longest) + " 字节): " + path + "\n";
}

std::string CurrentFolderUnreadableMessage(int error) { return "无法读取当前文件夹: " + ErrorReason(error) + "\n"; }

std::string TargetNotCreatedMessage(const std::string& target, int error) {
  // Creating a file fails with ENOENT only when its folder is missing.
  return "Can't create the outputfile\n无法创建目标文件: " + target + " (" + (error == ENOENT ? "目标文件夹不存在" : ErrorReason(error)) + ")\n";
}

std::string FrameFilesLeftMessage(const std::string& tempFolder) {
  return "文件夹 " + tempFolder +
         " 里有以前的转换留下的帧文件(00000001.jpg, 00000001.jpg.bmp, 00000001.jpg_24.bmp 等), 请先删除它们再开始\n";
}

std::string WorkFolderBusyMessage(const std::string& folder) {
  return "另一个转换正在使用文件夹 " + folder + ", 请等它结束后再开始\n";
}

std::string IntermediateTakenMessage(const std::string& path) {
  return "转换要在源文件旁边使用的文件名已经有文件了: " + path + "\n请把这个文件移走或改名后再开始\n";
}

std::string ToolNotStartedMessage(const std::string& toolName, const std::string& toolsFolder) {
  return "无法启动工具 " + toolName + ": 它不在 " + toolsFolder + " 里, 或者不能运行\n";
}

std::string StageFailedMessage(int stage, const std::string& reason) {
  static constexpr const char* kWhat[] = {"这个文件无法作为视频读取", "无法提取声音", "无法导出帧图像"};
  return std::string(kWhat[stage]) + ": " + reason + "\n";
}

std::string FrameToolFailedMessage(int frameNumber, const std::string& reason) {
  return "第 " + std::to_string(frameNumber) + " 帧无法转换成位图: " + reason + "\n";
}

std::string FrameBitmapMissingMessage(int frameNumber, const std::string& path) {
  return "第 " + std::to_string(frameNumber) + " 帧的位图没有生成: " + path + "\n";
}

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
