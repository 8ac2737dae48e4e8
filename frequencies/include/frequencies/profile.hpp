#pragma once
// A radio's whole setup in one file: the table file's own form and code page (so a table load
// takes its channels as from a table file), plus a [Profile] section with the file's format and
// the radio's parameters, each as KEY=VALUE in the words of the command line's --set, checked by
// the parameters' one rule (protocol/parameters.hpp) with the line each came from.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "frequencies/channel_table.hpp"
#include "frequencies/ini_file.hpp"
#include "protocol/parameters.hpp"

namespace frequencies {

inline constexpr std::string_view kProfileSection = "Profile";
inline constexpr int kProfileFormat = 1;
// The parameters a profile may hold, in the order they are written and sent.
inline constexpr const auto& kProfileKeys = protocol::kParameterKeys;

struct ProfileEntry {
  std::string key;  // one of kProfileKeys, as the file spells it
  std::string value;
  int line = 0;
};

struct ProfileFile {
  IniLoad load = IniLoad::Missing;
  ChannelTable table;
  std::vector<ProfileEntry> parameters;  // in file order
  // The values of the parameters that are sound, checked by the parameters' one rule; in
  // kProfileKeys order.
  std::vector<protocol::Parameter> values;
  // What makes the file no profile this program can send, each with its line: a section or key
  // it does not know, a key or section given twice, a missing or newer format, a channel the
  // table lacks or ignores, a value that is none of its parameter's. Empty for a sound file; the
  // frequencies' texts are judged by the write check of an entry, by the caller.
  std::vector<protocol::Said> problems;
  bool hasProfileSection = false;
};

// Reads a profile; a file that is not a regular file of the store's size is load's verdict.
ProfileFile ReadProfile(const std::string& fileName);

// Writes a profile anew (no line of an earlier file at that name is kept): the notes as
// comments on top, the format and the parameters (in kProfileKeys order; the comments after
// them), then the table. Throws IniWriteError.
struct ProfileContent {
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::vector<std::string> parameterComments;  // "mode=transparent": shown, not read
  ChannelTable table;
};
void SaveProfile(const std::string& fileName, const ProfileContent& content);
// A profile of what a radio reported (source: where it was read, "COM3 by radioset-cli 2.13"):
// the parameters with the notes that say which values a radio cannot report, and those keys
// as comments to fill in.
ProfileContent ProfileOfRadio(const std::string& source,
                              std::vector<std::pair<std::string, std::string>> parameters,
                              ChannelTable table);
// The keys a radio cannot report ("mode", "frame-head").
std::vector<std::string> UnreadableKeys();
// Why SaveProfile would fail now, or nothing said.
protocol::Said ProfileSaveRefusal(const std::string& fileName);

}  // namespace frequencies
