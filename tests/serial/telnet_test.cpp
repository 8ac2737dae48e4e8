// The Telnet session of an RFC 2217 line, alone: bytes in, data and answers out.
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "telnet.hpp"

namespace {

// Every change of the server's mind is answered again, each side of an option on its own; an
// option we do not take is refused on the side it was asked for.
TEST(TelnetSession, AnswersEveryChangeOfEachSideOfAnOption) {
  serial::telnet::Session t;
  t.Offer();
  const struct {
    const char* in;
    const char* out;
  } steps[] = {
      {"FF FD 00", ""},          // DO BINARY: our WILL accepted
      {"FF FB 00", ""},          // WILL BINARY: our DO accepted
      {"FF FE 00", "FF FC 00"},  // DONT BINARY: WONT
      {"FF FD 00", "FF FB 00"},  // DO BINARY again: WILL again
      {"FF FD 00", ""},          // no change, no answer
      {"FF FB 03", ""},          // WILL SGA: our DO accepted
      {"FF FC 03", "FF FE 03"},  // WONT SGA: DONT
      {"FF FB 03", "FF FD 03"},  // WILL SGA again: DO again
      {"FF FD 01", "FF FC 01"},  // DO ECHO: we will not
      {"FF FB 01", "FF FE 01"},  // WILL ECHO: nor may the server, said for its own side
      {"FF FB 2C", "FF FE 2C"},  // the COM port option is the client's side only
  };
  for (const auto& step : steps) EXPECT_EQ(HexOf(t.Feed(Bytes(step.in))), step.out) << step.in;
}

}  // namespace
