#pragma once
// What holds for every library's table of phrases: each phrase of the enum has its row, in the
// enum's order, in the three languages with the same arguments; the Chinese texts are not left in
// English.
#include <gtest/gtest.h>

#include <string_view>

#include "protocol/said.hpp"

template <class Phrase>
void ExpectEveryPhraseInEachLanguage() {
  using protocol::Language;
  for (int i = 0; i < static_cast<int>(Phrase::kCount); ++i) {
    const protocol::Texts& texts = PhraseTexts(static_cast<Phrase>(i));
    const std::string_view english = texts.In(Language::English);
    EXPECT_FALSE(english.empty()) << "phrase " << i << " is missing or out of order";
    for (const Language l : {Language::Simplified, Language::Traditional}) {
      const std::string_view text = texts.In(l);
      EXPECT_EQ(protocol::Places(text), protocol::Places(english))
          << "phrase " << i << ": " << text;
      if (english.size() > 12) {
        EXPECT_NE(text, english) << "phrase " << i;
      }
    }
  }
}
