// The serial library's words: every phrase in the three languages with the same arguments; how
// a said phrase is filled, in one pass, nested phrases in the language of the whole.
#include <gtest/gtest.h>

#include <string>

#include "phrase_table.hpp"
#include "serial/said.hpp"

namespace {

using protocol::Language;

TEST(Said, EveryPhraseHasItsWordsInEachLanguageWithTheSameArguments) {
  ExpectEveryPhraseInEachLanguage<serial::Phrase>();
}

TEST(Said, ArgumentsAreFilledInOnePassAndNestedPhrasesFollowTheLanguage) {
  EXPECT_EQ(protocol::Fill("%2 then %1, %3", {"a%2", "b"}), "b then a%2, ");
  EXPECT_EQ(protocol::Fill("100%", {}), "100%");
  EXPECT_EQ(protocol::Fill("%1 as %%20", {"a blank"}), "a blank as %20");
  EXPECT_EQ(protocol::Places("%2, %1 and %2 at %%3"), "12");
  const serial::Said said(
      serial::Phrase::Expired,
      {serial::Said(serial::Phrase::IssuerCertificate, {serial::Said::Fact("CN=Bench CA")}),
       serial::Said::Fact("2026-01-01 00:00:00 UTC")});
  EXPECT_EQ(said.English(),
            "the certificate of its issuer CN=Bench CA in the chain expired on 2026-01-01 00:00:00 "
            "UTC");
  EXPECT_EQ(said.In(Language::Simplified),
            "链中其签发者 CN=Bench CA 的证书已于 2026-01-01 00:00:00 UTC 过期");
  EXPECT_TRUE(said.Is(serial::Phrase::Expired));
  EXPECT_FALSE(said.Is(serial::Phrase::NotYetValid));
  EXPECT_TRUE(serial::Said().empty());
  EXPECT_FALSE(serial::Said(serial::Phrase::NotTls).empty());
  EXPECT_EQ(serial::Said::Fact("Connection refused").In(Language::Simplified),
            "Connection refused");
}

}  // namespace
