// The library's words: every phrase in the three languages with the same arguments, filled in
// one pass, nested phrases said in the language of the whole.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "serial/said.hpp"

namespace {

using protocol::Language;
constexpr Language kAll[] = {Language::Simplified, Language::Traditional, Language::English};

// The arguments a text takes: its %1 … %9.
std::set<char> Places(std::string_view text) {
  std::set<char> places;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] == '%')
      ++i;  // a '%' of its own
    else if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
      places.insert(text[i + 1]);
  }
  return places;
}

TEST(Said, EveryPhraseHasItsWordsInEachLanguageWithTheSameArguments) {
  for (int i = 1; i < static_cast<int>(serial::Phrase::kCount); ++i) {
    const auto phrase = static_cast<serial::Phrase>(i);
    const std::string_view english = serial::PhraseText(phrase, Language::English);
    EXPECT_FALSE(english.empty()) << "phrase " << i << " is missing or out of order";
    for (const Language l : kAll) {
      const std::string_view text = serial::PhraseText(phrase, l);
      EXPECT_FALSE(text.empty()) << "phrase " << i;
      EXPECT_EQ(Places(text), Places(english)) << "phrase " << i << ": " << text;
      // Chinese texts are Chinese: none is left in English.
      if (l != Language::English && english.size() > 12) {
        EXPECT_NE(text, english) << "phrase " << i;
      }
    }
  }
}

TEST(Said, ArgumentsAreFilledInOnePassAndNestedPhrasesFollowTheLanguage) {
  EXPECT_EQ(serial::Fill("%2 then %1, %3", {"a%2", "b"}), "b then a%2, ");
  EXPECT_EQ(serial::Fill("100%", {}), "100%");
  EXPECT_EQ(serial::Fill("%1 as %%20", {"a blank"}), "a blank as %20");
  const serial::Said said(
      serial::Phrase::Expired,
      {serial::Said(serial::Phrase::IssuerCertificate, {serial::Said::Fact("CN=Bench CA")}),
       serial::Said::Fact("2026-01-01 00:00:00 UTC")});
  EXPECT_EQ(said.English(),
            "the certificate of its issuer CN=Bench CA in the chain expired on 2026-01-01 00:00:00 "
            "UTC");
  EXPECT_EQ(said.In(Language::Simplified),
            "链中其签发者 CN=Bench CA 的证书已于 2026-01-01 00:00:00 UTC 过期");
  EXPECT_TRUE(serial::Said().empty());
  EXPECT_FALSE(serial::Said(serial::Phrase::NotTls).empty());
  EXPECT_EQ(serial::Said::Fact("Connection refused").In(Language::Simplified),
            "Connection refused");
}

}  // namespace
