#pragma once
// What a package on the line means, in the operator's language: the request or answer with its
// values, or why the window drops it. Shared by the window's traffic trace and the command line;
// it renders what the decoder read (decode.hpp) and reads no byte itself.
#include <cstdint>
#include <span>
#include <string>

#include "protocol/language.hpp"

namespace protocol {

enum class Direction : uint8_t { Sent, Received };

// "55 AA 03 24 00 00 27": upper-case hex pairs, one blank between them.
std::string HexBytes(std::span<const uint8_t> bytes);

// A package sent or received. In receive-test mode a received package is a stream of RSSI bytes
// (and is decoded as a frame as well when it is one).
std::string DescribePackage(std::span<const uint8_t> bytes, Direction direction, Language language,
                            bool rssiMode = false);

}  // namespace protocol
