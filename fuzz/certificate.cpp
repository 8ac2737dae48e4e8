// A chain of two certificates as DER, whatever the bytes: each read without going past its end,
// its key measured, the chain's name constraints applied, and every text shown holding no control
// byte; the same bytes as PEM text and as a host name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "certificate.hpp"
#include "printable.hpp"
#include "verifier.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  using namespace serial::tls;
  // The first two bytes split the rest: the leaf's DER, then its issuer's.
  const std::span<const uint8_t> bytes(data + 2, size - 2);
  const size_t split = std::min<size_t>(static_cast<size_t>(data[0] << 8 | data[1]), bytes.size());
  const std::vector<std::vector<uint8_t>> chain = {
      {bytes.begin(), bytes.begin() + static_cast<long>(split)},
      {bytes.begin() + static_cast<long>(split), bytes.end()}};
  for (const auto& der : chain) {
    if (const auto parts = ReadCertificate(der)) {
      const KeyAndSignature k = KeyAndSignatureOf(*parts);
      if (k.keyBits < 0) std::abort();
      MustBePrintable(WeaknessOf(k, false));
      MustBePrintable(
          NameMismatchReason(NamesOf(parts->altNames, parts->subject), "radio.example"));
    }
  }
  MustBePrintable(NameConstraintViolation(chain));
  if (!IsTrustedAnchor(chain[1], {chain[1]}) && !chain[1].empty()) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const auto& block : PemBlocks(text, "CERTIFICATE"))
    if (block.size() > text.size()) std::abort();
  // A host taken as an address reads back as itself: one reading only.
  const serial::Said problem = AddressFormProblem(text);
  MustBePrintable(problem);
  if (problem.empty() && text.find_first_of(":%") == std::string_view::npos) {
    if (const auto address = AddressBytes(text); address && AddressText(*address) != text)
      std::abort();
  }
  return 0;
}
