/*
 * Converts between byte vectors and spaced hex text, and polls a condition on the caller's thread
 * until it holds or a deadline passes.
 */
#include "bytes.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

std::vector<uint8_t> Bytes(const char* hex) {
  std::vector<uint8_t> out;
  unsigned v = 0;
  int n = 0;
  // Ends quietly at the first text that is not hex; %n gives the characters used, so "55 AA"
  // advances by 2, then 3.
  while (std::sscanf(hex, " %2x%n", &v, &n) == 1) {
    out.push_back(static_cast<uint8_t>(v));
    hex += n;
  }
  return out;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    // A last look, since done() may have come true just before the deadline.
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
