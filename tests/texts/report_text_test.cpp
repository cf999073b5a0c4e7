// Every report the engine makes, told in English and in the Chinese the window has always written,
// byte for byte: a code and its arguments, a line each.

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "support/job_harness.h"
#include "texts/report_text.h"

namespace {

// One report with the full English and Chinese texts it must give, each ending in a newline.
struct TextCase {
  // Built with designated initializers. Only the fields that its code's text uses are set, and the
  // rest keep their defaults.
  Report report;
  // Exact English text, line breaks included.
  std::string english;
  // Exact Chinese text, compared byte for byte.
  std::string chinese;
  // Makes a failing parameter show as its code's number in gtest's output rather than as raw
  // bytes.
  friend void PrintTo(const TextCase& c, std::ostream* out) { *out << static_cast<int>(c.report.code); }
};

// Parameterized over TextCase. Each value in the list below becomes a test of its own, and
// GetParam gives it.
class ReportTextTest : public testing::TestWithParam<TextCase> {};

// Checks both languages on the same report, so a case fails if either text differs.
TEST_P(ReportTextTest, EnglishAndTheWrittenChinese) {
  // The English words come from EnglishCatalogue. An errno in a case is told in the report's own
  // phrase: EACCES as "permission denied", EROFS as "the file system is read-only".
  EXPECT_EQ(ReportText(GetParam().report, EnglishCatalogue()), GetParam().english);
  // The Chinese catalogue is the one the window carries. Some English stays inside it: the first
  // line of kTargetNotCreated, and reasons a tool gave, such as "No space left on device" and "bad
  // sound".
  EXPECT_EQ(ReportText(GetParam().report, job_testing::ChineseCatalogue()), GetParam().chinese);
}

using C = ReportCode;

// Worked numbers: 1,234,567,890 bytes needed is told as 1.3 GB and 5,999,999 free as 5 MB.
// abcd.mp3 is 8 bytes against a limit of 7. Exit status 137 is told as signal 9, while status 4 in
// kToolDiskFull is told as an exit status. Six frame file names show five, then a total of 6.
// kThingsInTheWay tells its parts one after another in order. kSoundTrackTaken's names are track,
// count, language and title; "und" with an empty title leaves the parenthesis out.
// kDiskSpaceLacking joins two folders with "and".
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTextTest,
    testing::Values(
        TextCase{{.code = C::kSourceNameWithoutDot},
                 "The source file's format is wrong; give the name of the file to convert, for example XXX.avi\n",
                 "输入文件格式不对, 请输入想要编辑的文件名如:XXX.avi等\n"},
        TextCase{{.code = C::kSourceMissing},
                 "The source file does not exist; give the name of the file to convert, for example XXX.avi\n",
                 "输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n"},
        TextCase{{.code = C::kSourceUnreadable, .path = "/v/a.avi", .error = EACCES},
                 "The source file is there, but it can't be read: /v/a.avi (permission denied)\n",
                 "输入文件存在, 但无法读取: /v/a.avi (没有权限)\n"},
        TextCase{{.code = C::kSourceNotAFile, .path = "/v/fifo.mp4"},
                 "The source is not a regular file (perhaps a pipe, a device or a socket) and can't be converted: /v/fifo.mp4\n",
                 "输入文件不是普通文件(可能是管道、设备或套接字), 无法转换: /v/fifo.mp4\n"},
        TextCase{{.code = C::kPathTooLong, .path = "/v/long", .limit = 4095},
                 "The path is too long (at most 4095 bytes): /v/long\n", "路径太长(最多 4095 字节): /v/long\n"},
        TextCase{{.code = C::kNameTooLong, .path = "/v", .name = "abcd.mp3", .limit = 7},
                 "A file name is too long: the file abcd.mp3 that the conversion makes in /v has 8 bytes, and the file system "
                 "there takes at most 7; give the source or the target a shorter name\n",
                 "文件名太长: 转换要在 /v 里建立的文件 abcd.mp3 有 8 字节, 那里的文件系统最多允许 7 字节, "
                 "请把源文件或目标文件改成短一些的名字\n"},
        TextCase{{.code = C::kUnsupportedSource, .path = "/v/movie.MPEG"},
                 "mpeg is not a supported file type; choose a single file of a supported type\n",
                 "mpeg不是支持的文件类型, 请重新输入能支持类型的单个文件\n"},
        TextCase{{.code = C::kUnsupportedTarget, .path = "/v/a.avi"},
                 "The type of the file to save is wrong: it can only be mox; please don't change the file type. Give the "
                 "name to save again\n",
                 "保存文件类型不对， 只能是mox， 请不要随意更改文件类型。 请重新输入保存的文件名\n"},
        TextCase{{.code = C::kBatchSourceUnsupported, .path = "/v/notes.txt"},
                 "/v/notes.txt: .txt is not a supported file type; choose a single file of a supported type\n",
                 "/v/notes.txt: .txt不是支持的文件类型, 请重新输入能支持类型的单个文件\n"},
        TextCase{{.code = C::kSourcesShareTarget, .path = "out/clip.mox", .names = {"/v/clip.avi", "/w/clip.MOV"}},
                 "/v/clip.avi and /w/clip.MOV would both become out/clip.mox\n",
                 "/v/clip.avi 和 /w/clip.MOV 都会变成 out/clip.mox, 请只选其中一个\n"},
        TextCase{{.code = C::kConversionRunning},
                 "A conversion is already running (the progress port 127.0.0.1:5000 is taken); wait for it to end, then start again\n",
                 "已经有一个转换正在进行(进度端口 127.0.0.1:5000 被占用), 请等它结束后再开始\n"},
        TextCase{{.code = C::kThreadNotStarted}, "The conversion could not start; please try again\n", "无法开始转换, 请重新再试\n"},
        TextCase{{.code = C::kOutOfMemory}, "Not enough memory: the conversion stopped\n", "内存不足, 转换停止了\n"},
        TextCase{{.code = C::kListenerFailed},
                 "The tools' progress reports can no longer be received (the progress port failed): the conversion stopped; "
                 "please try again\n",
                 "无法再接收工具的进度报告(进度端口出错), 转换停止了, 请重新再试\n"},
        TextCase{{.code = C::kWorkFolderUnreadable, .path = "/p", .error = ENOENT},
                 "The work folder /p can't be used: no such file or folder\n", "无法使用工作文件夹 /p: 没有这个文件或文件夹\n"},
        TextCase{{.code = C::kWorkFolderBusy, .path = "/p"},
                 "Another conversion is using the folder /p; wait for it to end, then start again\n",
                 "另一个转换正在使用文件夹 /p, 请等它结束后再开始\n"},
        TextCase{{.code = C::kIntermediateTaken, .path = "/v/a.avi.mp3"},
                 "A file already has a name the conversion uses beside the source: /v/a.avi.mp3\nMove it away or rename it, "
                 "then start again\n",
                 "转换要在源文件旁边使用的文件名已经有文件了: /v/a.avi.mp3\n请把这个文件移走或改名后再开始\n"},
        TextCase{{.code = C::kIntermediateNotCreated, .path = "/v/a.avi.mp3", .error = EROFS},
                 "Can't create the intermediate file /v/a.avi.mp3 (the file system is read-only)\nThe conversion writes "
                 "intermediate files beside the source; when the source is somewhere read-only, copy it to a folder that "
                 "can be written first\n",
                 "无法创建中间文件: /v/a.avi.mp3 (文件系统是只读的)\n转换要在源文件旁边写入中间文件, 源文件在只读的位置时, "
                 "请先把它复制到可以写入的文件夹\n"},
        TextCase{{.code = C::kRecordNotWritten, .path = "/p/.frameloom-job", .error = ENOSPC},
                 "Can't write the conversion's record /p/.frameloom-job: no space left on the disk\n",
                 "无法写入转换记录 /p/.frameloom-job: 磁盘空间不足\n"},
        TextCase{{.code = C::kRecordInTheWay, .path = "/p/.frameloom-job"},
                 "The conversion keeps its record in the work folder as /p/.frameloom-job, but something other than a file is "
                 "there; move it away, then start again\n",
                 "转换要在工作文件夹里写转换记录 /p/.frameloom-job, 但那里有一个不是普通文件的东西, 请把它移走后再开始\n"},
        TextCase{{.code = C::kTempNotAFolder, .path = "/p/temp"},
                 "The conversion puts its frame files in /p/temp, but a file of that name is there; move it away or rename "
                 "it, then start again\n",
                 "转换要在 /p/temp 里放帧文件, 但那里有一个同名的文件, 请把它移走或改名后再开始\n"},
        TextCase{{.code = C::kTempNotCreated, .path = "/p/temp", .error = EDQUOT},
                 "Can't make the folder for the frame files /p/temp: the disk quota is exceeded\n",
                 "无法建立放帧文件的文件夹 /p/temp: 超出了磁盘配额\n"},
        TextCase{{.code = C::kTempReplaced, .path = "/p/temp"},
                 "The folder for the frame files /p/temp was replaced by something else during the conversion: the conversion "
                 "stopped and left the files there alone\n",
                 "转换期间放帧文件的文件夹 /p/temp 被换成了别的东西, 转换停止了, 没有动那里的文件\n"},
        // Five names at the most, then how many in all.
        TextCase{{.code = C::kFrameFilesInTheWay, .path = "/p/temp", .names = {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}},
                 "The folder /p/temp holds files with frame files' names that this conversion did not make: 1.jpg, 2.jpg, "
                 "3.jpg, 4.jpg, 5.jpg and others, 6 files in all\nThe conversion would write over them; move them away "
                 "first, then start again\n",
                 "文件夹 /p/temp 里有帧文件名字的文件, 但不是这次转换做的: 1.jpg, 2.jpg, 3.jpg, 4.jpg, 5.jpg 等 6 个文件\n"
                 "转换会覆盖它们, 请先把它们移走再开始\n"},
        // A missing folder is the one failure told in words of its own.
        TextCase{{.code = C::kTargetNotCreated, .path = "/p/a.mox", .error = ENOENT},
                 "Can't create the outputfile\nCan't create the target file /p/a.mox (the target's folder does not exist)\n",
                 "Can't create the outputfile\n无法创建目标文件: /p/a.mox (目标文件夹不存在)\n"},
        TextCase{{.code = C::kTargetNotCreated, .path = "/p/a.mox", .error = EISDIR},
                 "Can't create the outputfile\nCan't create the target file /p/a.mox (that is a folder)\n",
                 "Can't create the outputfile\n无法创建目标文件: /p/a.mox (那是一个文件夹)\n"},
        // The need rounded up, what is free down; gigabytes from 1 GB.
        TextCase{{.code = C::kDiskSpaceLacking, .names = {"/v", "/p"}, .needed = 1'234'567'890, .available = 5'999'999},
                 "Not enough disk space: converting this video takes about 1.3 GB in /v and /p for a while, but only 5 MB is "
                 "free there; make room first, then start again\n",
                 "磁盘空间不足: 转换这个视频要在 /v 和 /p 里暂时使用约 1.3 GB, 但那里只剩 5 MB, 请先腾出空间再开始\n"},
        TextCase{{.code = C::kThingsInTheWay,
                  .parts = {{.code = C::kIntermediateTaken, .path = "/v/a.avi.mp3"}, {.code = C::kTempNotAFolder, .path = "/p/temp"}}},
                 "A file already has a name the conversion uses beside the source: /v/a.avi.mp3\nMove it away or rename it, "
                 "then start again\nThe conversion puts its frame files in /p/temp, but a file of that name is there; move "
                 "it away or rename it, then start again\n",
                 "转换要在源文件旁边使用的文件名已经有文件了: /v/a.avi.mp3\n请把这个文件移走或改名后再开始\n"
                 "转换要在 /p/temp 里放帧文件, 但那里有一个同名的文件, 请把它移走或改名后再开始\n"},
        TextCase{{.code = C::kInterruptedJobCleared, .names = {"/v/a.avi.mp3"}, .count = 12},
                 "Cleared the files an interrupted conversion left: /v/a.avi.mp3, 12 frame files in temp\n",
                 "已清除一次中断的转换留下的文件: /v/a.avi.mp3, temp 里的 12 个帧文件\n"},
        TextCase{{.code = C::kRecordsUntrusted, .names = {"/p/.frameloom-job"}},
                 "These conversion records were not left by your conversions (another user's, under another name, or "
                 "unreadable); not used and not changed: /p/.frameloom-job\n",
                 "转换记录不是你的转换留下的(属于别的用户、有别的名字或无法读取), 没有使用也没有改动: /p/.frameloom-job\n"},
        TextCase{{.code = C::kRecordLinesIgnored, .names = {"frames", "output 1 2 3 /x.part"}},
                 "A conversion record names what no conversion makes; ignored: frames; output 1 2 3 /x.part\n",
                 "转换记录里有不是转换所做文件的内容, 已忽略: frames; output 1 2 3 /x.part\n"},
        TextCase{{.code = C::kToolNotStarted, .path = "/opt/Tools", .tool = "mencoder.exe"},
                 "Can't start the tool mencoder.exe: it is not in /opt/Tools, or it can't run\n",
                 "无法启动工具 mencoder.exe: 它不在 /opt/Tools 里, 或者不能运行\n"},
        TextCase{{.code = C::kSourceNotVideo, .reason = "mencoder.exe: x.avi has no video stream"},
                 "This file can't be read as a video: mencoder.exe: x.avi has no video stream\n",
                 "这个文件无法作为视频读取: mencoder.exe: x.avi has no video stream\n"},
        TextCase{{.code = C::kToolKilled, .exitStatus = 137, .stage = Stage::kReduceVideo},
                 "Can't reduce the video: the tool was ended by signal 9\n", "无法缩小视频: 工具被信号 9 终止\n"},
        TextCase{{.code = C::kToolDiskFull, .reason = "No space left on device", .stage = Stage::kDumpFrames},
                 "Can't dump the frame images: not enough disk space in the work folder (No space left on device)\n",
                 "无法导出帧图像: 工作文件夹的磁盘空间不足 (No space left on device)\n"},
        TextCase{{.code = C::kToolDiskFull, .exitStatus = 4, .stage = Stage::kExtractSound},
                 "Can't extract the sound: not enough disk space beside the source (the tool's exit status is 4)\n",
                 "无法提取声音: 源文件旁边的磁盘空间不足 (工具的退出状态是 4)\n"},
        TextCase{{.code = C::kToolFailed, .reason = "bad sound", .exitStatus = 1, .stage = Stage::kExtractSound},
                 "Can't extract the sound: bad sound\n", "无法提取声音: bad sound\n"},
        TextCase{{.code = C::kFrameToolFailed, .exitStatus = 2, .frame = 7},
                 "Frame 7 can't be turned into bitmaps: the tool's exit status is 2\n", "第 7 帧无法转换成位图: 工具的退出状态是 2\n"},
        TextCase{{.code = C::kFrameBitmapMissing, .path = "/p/temp/00000007.jpg.bmp", .frame = 7},
                 "Frame 7's bitmap was not made: /p/temp/00000007.jpg.bmp\n", "第 7 帧的位图没有生成: /p/temp/00000007.jpg.bmp\n"},
        TextCase{{.code = C::kFrameBitmapRefused, .path = "/p/temp/00000007.jpg.bmp", .frame = 7, .fault = BitmapFault::kTruncated},
                 "Frame 7's bitmap can't be used: /p/temp/00000007.jpg.bmp (the bitmap file is cut short)\n",
                 "第 7 帧的位图无法使用: /p/temp/00000007.jpg.bmp (位图文件不完整)\n"},
        TextCase{{.code = C::kFrameSizeWrong, .frame = 1, .width = 320, .height = 240},
                 "Frame 1 is 320 × 240, not the player's 160 × 120\n", "第 1 帧的大小是 320 × 240, 不是播放器的 160 × 120\n"},
        TextCase{{.code = C::kTooFewFrames, .count = 7},
                 "Only 7 frames were converted, fewer than the 8 a file needs at least; no target file was made\n",
                 "只转换了 7 帧, 少于一个文件至少需要的 8 帧, 没有生成目标文件\n"},
        TextCase{{.code = C::kVideoTooLong}, "The video is too long: its frames don't fit in one output file\n",
                 "视频太长, 它的帧放不进一个输出文件\n"},
        TextCase{{.code = C::kSoundMissing, .path = "/v/a.avi.mp3"}, "The sound file is gone: /v/a.avi.mp3\n",
                 "声音文件不见了: /v/a.avi.mp3\n"},
        TextCase{{.code = C::kSoundUnreadable, .path = "/v/a.avi.mp3", .error = EIO},
                 "Can't read the sound file /v/a.avi.mp3: reading or writing failed\n", "无法读取声音文件 /v/a.avi.mp3: 读写出错\n"},
        // What the readers found is told in English in every language.
        TextCase{{.code = C::kSoundBroken,
                  .path = "/v/a.avi.mp3",
                  .sound = {.code = MpegAudioProblem::kStrayBytes, .at = 4608, .soundByte = 4608, .bytes = 3}},
                 "The sound file is not whole: /v/a.avi.mp3: 3 stray bytes at sound byte 4608 (file offset 4608), too few "
                 "for a frame header\n",
                 "声音文件不完整: /v/a.avi.mp3: 3 stray bytes at sound byte 4608 (file offset 4608), too few for a frame "
                 "header\n"},
        TextCase{{.code = C::kOutputWriteFailed, .path = "/p/a.mox", .error = EMFILE},
                 "Can't write the target file /p/a.mox: too many open files\n", "无法写入目标文件 /p/a.mox: 打开的文件太多\n"},
        TextCase{{.code = C::kOutputNotMoved, .path = "/p/a.mox", .error = EPERM},
                 "Can't put the converted file at /p/a.mox: not allowed\n", "无法把转换好的文件放到 /p/a.mox: 不允许这样做\n"},
        TextCase{{.code = C::kOutputReadBackFailed,
                  .path = "/p/a.mox",
                  .readBack = {.code = MoxProblem::kBadChecksum, .checksum = 7, .headerSum = 9}},
                 "The converted file failed its check when read back and was not put at /p/a.mox: bad checksum: byte 21 "
                 "holds 7, but bytes 0 to 16 add up to 9 (modulo 256)\n",
                 "转换好的文件读回来检查时有错, 没有放到 /p/a.mox: bad checksum: byte 21 holds 7, but bytes 0 to 16 add up "
                 "to 9 (modulo 256)\n"},
        TextCase{{.code = C::kTargetAppeared, .path = "/p/a.mox"},
                 "The target file /p/a.mox appeared during the conversion; it was kept, not replaced\n",
                 "转换期间目标文件 /p/a.mox 出现了, 保留它, 没有替换\n"},
        // The language and title are told only when the source names them.
        TextCase{{.code = C::kSoundTrackTaken, .names = {"2", "3", "jpn", "Director"}},
                 "Note: the source has 3 sound tracks; the conversion took track 2 (language: jpn, title: Director)\n",
                 "提示: 源文件有 3 条声音轨道, 转换用的是第 2 条(语言: jpn, 标题: Director)\n"},
        TextCase{{.code = C::kSoundTrackTaken, .names = {"1", "2", "und", ""}},
                 "Note: the source has 2 sound tracks; the conversion took track 1\n",
                 "提示: 源文件有 2 条声音轨道, 转换用的是第 1 条\n"},
        TextCase{{.code = C::kSoundLonger, .names = {"12.5", "3.0"}},
                 "Warning: the sound is much longer than the pictures: 12.5 seconds of sound, only 3.0 seconds of pictures; "
                 "after the pictures end there is only sound\n",
                 "警告: 声音比画面长很多: 声音有 12.5 秒, 画面只有 3.0 秒, 画面放完后只有声音\n"},
        TextCase{{.code = C::kFramesWithoutComparison, .count = 2},
                 "Warning: 2 frames had no 24-bit bitmap and were coded without comparing them with the frame before; the "
                 "file is larger for it\n",
                 "警告: 有 2 帧没有 24 位位图, 没有和前一帧比较就编码了, 文件因此变大\n"},
        TextCase{{.code = C::kShorterThanClaimed, .names = {"10.000", "3.750"}},
                 "Warning: the source may be incomplete (a download not finished, for one): its container claims 10.000 "
                 "seconds, but only 3.750 seconds decode, and the converted file is that long\n",
                 "警告: 源文件可能不完整(比如没有下载完): 它的容器说有 10.000 秒, 但只能解码出 3.750 秒, 转换好的文件只有这么长\n"},
        TextCase{{.code = C::kColoursDolbyVision, .reason = "5"},
                 "Warning: the colours may be wrong: the source is Dolby Vision (profile 5) without a base layer that "
                 "converts to ordinary colours\n",
                 "警告: 颜色可能不对: 源文件是杜比视界(Dolby Vision, profile 5)视频, 没有可以换算成普通颜色的基础层\n"},
        TextCase{{.code = C::kColoursUnknown, .reason = "unknown smpte428"},
                 "Warning: the colours may be wrong: the source's colour properties (unknown smpte428) can't be converted "
                 "to the player's colours\n",
                 "警告: 颜色可能不对: 源文件的颜色特性(unknown smpte428)无法换算成播放器的颜色\n"}));

// Stage names stay English and carry their number.
TEST(StageTextTest, FiveStages) {
  // The five stages in order, numbered 1 to 5 from kReduceVideo to kComplete. Only the last has no
  // trailing ellipsis.
  const std::pair<Stage, const char*> cases[] = {{Stage::kReduceVideo, "1. Make avi..."},
                                                 {Stage::kExtractSound, "2. Make MP3..."},
                                                 {Stage::kDumpFrames, "3. Make jpeg..."},
                                                 {Stage::kCodeFrames, "4. Make mox..."},
                                                 {Stage::kComplete, "5. Make complete"}};
  // StageText gives a C string, and EXPECT_STREQ compares its characters rather than its pointer.
  for (const auto& [stage, text] : cases) EXPECT_STREQ(StageText(stage), text);
}

}  // namespace
