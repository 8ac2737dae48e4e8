// The table commands: read the radio's 32 channels, write a file's and read them back, compare.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frequencies/codec.hpp"
#include "session.hpp"

namespace cli {

CheckedTable LoadTable(const std::string& file) {
  CheckedTable t;
  switch (t.texts.Load(file)) {
    case frequencies::IniLoad::Read:
      break;
    case frequencies::IniLoad::Missing:
      throw Refused(file + ": no such file");
    case frequencies::IniLoad::Unreadable: {
      const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const std::string why = fd < 0 ? std::strerror(errno) : "not a file";
      if (fd >= 0) ::close(fd);
      throw Refused(file + ": cannot be read (" + why + ")");
    }
    case frequencies::IniLoad::NotRegular:
      throw Refused(file + ": not a regular file");
    case frequencies::IniLoad::TooLarge:
      throw Refused(file + ": larger than 4 MiB");
  }
  std::string errors;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    for (bool transmit : {true, false}) {
      try {
        const auto b = frequencies::CheckedFrequencyBytes(t.texts.Text(n, transmit));
        std::copy(b.begin(), b.end(),
                  t.bytes[static_cast<size_t>(n - 1)].begin() + (transmit ? 0 : 4));
      } catch (const frequencies::EntryError& e) {
        errors += "\n  channel " + std::to_string(n) + (transmit ? " tx: " : " rx: ") + e.what();
      }
    }
  }
  if (!errors.empty()) throw Refused(file + ": nothing was sent; refused entries:" + errors);
  return t;
}

int Session::ReadTable() {
  Need(0);
  radio::Client& c = OpenClient();
  ChannelTable table;
  Json channels = Json(Json::Array{});
  std::string text;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("reading channel " + std::to_string(n) + "/32");
    const auto bytes = c.ReadFrequency(static_cast<uint8_t>(n));
    const std::string tx = FrequencyText(bytes, true), rx = FrequencyText(bytes, false);
    table.SetText(n, true, tx);
    table.SetText(n, false, rx);
    channels.Push(Json::MakeObject({{"channel", n}, {"tx", tx}, {"rx", rx}}));
    char line[64];
    std::snprintf(line, sizeof line, "%2d  %s  %s\n", n, tx.c_str(), rx.c_str());
    text += line;
  }
  ProgressDone();
  if (o_.out) {
    try {
      table.Save(*o_.out);
    } catch (const frequencies::IniWriteError& e) {
      throw Refused(e.what());
    }
  }
  Emit(Json::MakeObject({{"channels", channels}}), text);
  return kDone;
}

void Session::WriteAll(const CheckedTable& table, std::vector<int>& written) {
  radio::Client& c = Client();
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("writing channel " + std::to_string(n) + "/32");
    const auto& b = table.bytes[static_cast<size_t>(n - 1)];
    c.WriteFrequency(static_cast<uint8_t>(n), std::span<const uint8_t, 4>(b.data(), 4),
                     std::span<const uint8_t, 4>(b.data() + 4, 4));
    written.push_back(n);
  }
  ProgressDone();
}

Json Session::VerifyAll(const CheckedTable& table, int& verified) {
  radio::Client& c = Client();
  Json mismatches = Json(Json::Array{});
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("verifying channel " + std::to_string(n) + "/32");
    const auto read = c.ReadFrequency(static_cast<uint8_t>(n));
    const auto& want = table.bytes[static_cast<size_t>(n - 1)];
    bool same = true;
    for (bool transmit : {true, false}) {
      if (FrequencyText(read, transmit) == FrequencyText(want, transmit)) continue;
      same = false;
      mismatches.Push(Json::MakeObject({{"channel", n},
                                        {"field", transmit ? "tx" : "rx"},
                                        {"written", FrequencyText(want, transmit)},
                                        {"read", FrequencyText(read, transmit)}}));
    }
    if (same) ++verified;
  }
  ProgressDone();
  return mismatches;
}

int Session::WriteTable() {
  Need(1);
  const CheckedTable table = LoadTable(o_.args[0]);
  OpenClient();
  std::vector<int> written;
  WriteAll(table, written);
  Json result = Json::MakeObject({{"written", static_cast<int>(written.size())}});
  std::string text = "written: " + std::to_string(written.size()) + "\n";
  int code = kDone;
  if (!o_.noVerify) {
    int verified = 0;
    Json mismatches = VerifyAll(table, verified);
    result.Set("verified", verified).Set("mismatches", mismatches);
    text += "verified: " + std::to_string(verified) + "\n";
    if (verified != ChannelTable::kChannels) {
      code = kDifferences;
      text += "mismatches: " + mismatches.Dump() + "\n";
    }
  }
  Emit(result, text);
  return code;
}

int Session::DiffTable() {
  Need(1);
  const CheckedTable table = LoadTable(o_.args[0]);
  radio::Client& c = OpenClient();
  Json differences = Json(Json::Array{});
  std::string text;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("reading channel " + std::to_string(n) + "/32");
    const auto read = c.ReadFrequency(static_cast<uint8_t>(n));
    const auto& file = table.bytes[static_cast<size_t>(n - 1)];
    for (bool transmit : {true, false}) {
      const std::string r = FrequencyText(read, transmit), f = FrequencyText(file, transmit);
      if (r == f) continue;
      differences.Push(Json::MakeObject(
          {{"channel", n}, {"field", transmit ? "tx" : "rx"}, {"radio", r}, {"file", f}}));
      char line[96];
      std::snprintf(line, sizeof line, "%2d %s  radio %s  file %s\n", n, transmit ? "tx" : "rx",
                    r.c_str(), f.c_str());
      text += line;
    }
  }
  ProgressDone();
  Emit(Json::MakeObject({{"differences", differences}}), text.empty() ? "no differences\n" : text);
  return text.empty() ? kDone : kDifferences;
}

}  // namespace cli
