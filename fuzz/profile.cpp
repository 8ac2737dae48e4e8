// A profile file of any bytes: read without a crash or a hang, each problem said in words, and a
// file with no problem holds a known key only and every channel of the table.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frequencies/profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      "/tmp/radioset-fuzz-profile-" + std::to_string(::getpid()) + ".ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << std::string(reinterpret_cast<const char*>(data), size);
  const frequencies::ProfileFile p = frequencies::ReadProfile(path);
  if (p.load != frequencies::IniLoad::Read) std::abort();
  for (const protocol::Said& problem : p.problems)
    for (const auto l : {protocol::Language::Simplified, protocol::Language::English})
      if (problem.In(l).empty()) std::abort();
  if (!p.problems.empty()) return 0;
  const auto& keys = frequencies::kProfileKeys;
  for (const frequencies::ProfileEntry& e : p.parameters)
    if (std::find(keys.begin(), keys.end(), e.key) == keys.end() || e.line < 1) std::abort();
  for (int n = 1; n <= frequencies::ChannelTable::kChannels; ++n)
    if (!p.table.FromFile(n, true) || !p.table.FromFile(n, false)) std::abort();
  return 0;
}
