#pragma once
// Hex bytes and waiting with a deadline: helpers of every test, depending on nothing of ours.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

std::vector<uint8_t> Bytes(const char* hex);           // "55 AA 03" -> {0x55, 0xAA, 0x03}
std::string HexOf(const std::vector<uint8_t>& bytes);  // "55 AA 03"

// Waits for done() to hold, up to timeoutMs, looking every few milliseconds (no event loop).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
