// The INI store on any file: a load and a save without edits give the file back byte for byte;
// after one write, every line of the file is still there, in order, but the edited one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frequencies/ini_file.hpp"

namespace {

// Lines with their ends (CR, LF or CRLF), as the store splits them.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end < text.size())
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

std::string Body(const std::string& line) {
  return line.substr(0, line.find_first_of("\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/radioset-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  frequencies::IniFile ini(path);
  if (ini.LoadResult() != frequencies::IniLoad::Read) std::abort();
  if (ini.Content() != input) std::abort();
  (void)ini.ReadString("Tx", "Tx1", "000000");
  ini.WriteString("TX", "TX1", "433.92500");
  if (ini.ReadString("tx", "tx1", "") != "433.92500") std::abort();
  // Every original line stands in the output in order; at most one changed its text, and a
  // last line may have gained an end.
  const std::vector<std::string> before = Lines(input), after = Lines(ini.Content());
  size_t j = 0, changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    while (j < after.size() && after[j] != before[i] &&
           !(i + 1 == before.size() && Body(after[j]) == before[i])) {
      ++j;
    }
    if (j == after.size()) {
      ++changed;  // the edited line: its old text is gone
      j = 0;
      continue;
    }
    ++j;
  }
  if (changed > 1 || after.size() < before.size() || after.size() > before.size() + 2) std::abort();
  return 0;
}
