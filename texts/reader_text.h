#pragma once

// What the file readers found wrong with a file, put into words in the language of the catalogue
// given: the frame chunk decoder's findings, the MPEG audio walker's and the .mox reader's. Empty
// for a finding of code kNone.

#include <string>

#include "codec/frame_decoder.h"
#include "container/mox_reader.h"
#include "container/mpeg_audio.h"
#include "texts/catalogue.h"

std::string FindingText(const ChunkFinding& finding, const Catalogue& catalogue);
std::string FindingText(const MpegAudioFinding& finding, const Catalogue& catalogue);
std::string FindingText(const MoxFinding& finding, const Catalogue& catalogue);
