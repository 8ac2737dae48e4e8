#pragma once
// What the table and profile readers say about a file, each phrase once in the three languages
// (phrases.cpp), said as protocol::Said: the window in its language, the command line in English.
#include <cstdint>

#include "protocol/language.hpp"
#include "protocol/said.hpp"

namespace frequencies {

enum class Phrase : uint8_t {
  OnLine,              // %1: the line, %2: what is wrong there
  ProfileAgain,        // [Profile] given twice
  KeyAgain,            // %1: the key
  FormatNewer,         // %1: the file's format, %2: the one read here
  FormatNot,           // %1: the file's format, %2: the one read here
  NoProfileParameter,  // %1: the key, %2: the keys there are
  NoFormat,            // %1: the format
  BeforeAnySection,    // %1: the key
  NoProfileSection,    // %1: the section, %2: the sections there are
  TableNotProfile,     // a file without [Profile]
  TableLacks,          // %1: the entries missing
  SectionAgain,        // %1: the section, %2: the line
  NoChannel,           // %1: the key, %2: the line, %3: the first key, %4: the last one
  ChannelAgain,        // %1: the key, %2: the line
  OutsideRange,        // %1: the frequency as written
  // Why a file is not written.
  NotRegularFile,
  ReadOnlyFile,
  NotReadWhole,
  LinkLoop,
  NotAFolder,
  ContentKept,  // %1: the system's words, %2: where the new content is
  EarlierKept,  // %1: that, %2: where the earlier content is
  kCount,
};
const protocol::Texts& PhraseTexts(Phrase phrase);

}  // namespace frequencies
