/*
 * Builds the header inside its byte array. Clear zeros it as the unfinished placeholder, while
 * Fill writes the magic and each field little-endian at its offset and then the checksum.
 */
#include "container/container_header.h"

#include <algorithm>

#include "platform/little_endian.h"

void ContainerHeader::Clear() { bytes_.fill(0); }

void ContainerHeader::Fill(std::uint32_t frameCount, std::uint8_t framesPerSecond, std::uint16_t width,
                           std::uint16_t height, std::uint32_t audioOffset) {
  Clear();
  std::uint8_t* header = bytes_.data();
  std::copy(kMagic.begin(), kMagic.end(), header + kMagicOffset);
  WriteLittleEndian32(header + kFrameCountOffset, frameCount);
  header[kFramesPerSecondOffset] = framesPerSecond;
  WriteLittleEndian16(header + kWidthOffset, width);
  WriteLittleEndian16(header + kHeightOffset, height);
  WriteLittleEndian32(header + kAudioOffsetOffset, audioOffset);

  std::uint8_t checksum = 0;
  // The sum wraps modulo 256 in eight bits, so bytes totalling 300 give 44.
  for (std::size_t i = 0; i < kChecksummedBytes; ++i) checksum = static_cast<std::uint8_t>(checksum + header[i]);
  header[kChecksumOffset] = checksum;
}
