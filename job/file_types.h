#pragma once

// The type checks that both front ends apply to the files a user picks: a source is one of the six
// video types and a target a ".mox" file, judged by the last four characters of the path,
// lower-cased. A file of another type is refused with kUnsupportedSource or kUnsupportedTarget.

#include <string>
#include <string_view>

// The last four characters of a UTF-8 path (all of it when shorter), ASCII letters lower-cased;
// other characters stay as they are, since none of them can be part of an accepted type.
std::string FileTypeSuffix(std::string_view path);

bool IsSupportedSourceType(std::string_view path);
bool IsSupportedTargetType(std::string_view path);
