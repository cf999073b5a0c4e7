#pragma once

// How a tool tells the converter how its run went, beyond the files it leaves: its exit status names
// the cause of a failure, and notice lines on its standard error tell what a run that ended well
// still wants the user to know. The converter puts both into its own words.

#include <string_view>

// Exit statuses. A failure with any other status is told by the last line the tool wrote to its
// standard error; a status above 128 means that a signal ended the tool.
inline constexpr int kToolFailed = 1;
inline constexpr int kToolUsage = 2;     // a command line the tool can't take
inline constexpr int kToolNotVideo = 3;  // the input holds no film the tool can read: no video stream, or a still picture
inline constexpr int kToolDiskFull = 4;  // an output could not be written for lack of space

// A notice is one line on standard error: the marker, the notice's kind, then its details separated
// by single spaces, for example "frameloom-notice: shorter 10.000 3.750".
inline constexpr std::string_view kToolNoticeMarker = "frameloom-notice: ";
// The source decodes to much less than its container claims (a partial download). Details: the
// claimed and the decoded seconds.
inline constexpr std::string_view kShorterThanClaimed = "shorter";
// The source has several sound tracks; the one marked default plays, else the first. Details: its
// number from 1 and the number of tracks, its language ("und" when the file states none), then its
// title, when the file states one, to the end of the line.
inline constexpr std::string_view kSoundTrackTaken = "sound-track";
// Black borders baked into the source's pictures were cropped before the pictures were scaled.
// Details: the width, height, left and top of the picture kept, then the whole picture's width and
// height.
inline constexpr std::string_view kBordersCropped = "cropped";
// The source's colours could not be converted to the player's, so they may look wrong. Details: one
// of the reasons below, then what the source states (for instance "dolby-vision 5").
inline constexpr std::string_view kColoursUnconverted = "colours";
// A Dolby Vision stream without a base layer of ordinary colours; the detail is its profile.
inline constexpr std::string_view kColoursDolbyVision = "dolby-vision";
// A transfer function or primaries that no conversion here knows; the detail is its name.
inline constexpr std::string_view kColoursUnknown = "unknown";
