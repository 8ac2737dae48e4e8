#pragma once
// DER as certificates and key files hold it, read without the platform: one element after
// another, never past the end.
#include <cstddef>
#include <cstdint>
#include <span>

namespace serial::tls {

// One DER element after another: a tag, a length (short or long form, at most four bytes) and
// contents that lie inside what is left. High tag numbers and indefinite lengths are refused.
class DerReader {
 public:
  explicit DerReader(std::span<const uint8_t> bytes) : rest_(bytes) {}
  bool Done() const { return rest_.empty(); }
  bool Next(uint8_t& tag, std::span<const uint8_t>& contents) {
    if (rest_.size() < 2 || (rest_[0] & 0x1F) == 0x1F) return false;
    tag = rest_[0];
    size_t length = rest_[1], header = 2;
    if (length & 0x80) {
      const size_t count = length & 0x7F;
      if (count == 0 || count > 4 || rest_.size() < 2 + count) return false;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = length << 8 | rest_[2 + i];
      header += count;
    }
    if (length > rest_.size() - header) return false;
    contents = rest_.subspan(header, length);
    rest_ = rest_.subspan(header + length);
    return true;
  }
  // The next element's contents when it has this tag.
  bool Expect(uint8_t wanted, std::span<const uint8_t>& contents) {
    uint8_t tag = 0;
    return Next(tag, contents) && tag == wanted;
  }
  // The tag of the next element, 0 when nothing is left.
  uint8_t PeekTag() const { return rest_.empty() ? 0 : rest_[0]; }

 private:
  std::span<const uint8_t> rest_;
};

namespace der {
constexpr uint8_t kInteger = 0x02, kOctetString = 0x04, kNull = 0x05, kOid = 0x06, kSequence = 0x30,
                  kSet = 0x31;

// AlgorithmIdentifier: SEQUENCE { OID, parameters }: its OID and the parameters that follow it
// (possibly none), as the elements they are.
inline bool ReadAlgorithm(DerReader& from, std::span<const uint8_t>& oid,
                          std::span<const uint8_t>& parameters) {
  std::span<const uint8_t> identifier;
  if (!from.Expect(kSequence, identifier)) return false;
  DerReader parts(identifier);
  if (!parts.Expect(kOid, oid)) return false;
  parameters = identifier.subspan(static_cast<size_t>(oid.data() + oid.size() - identifier.data()));
  return true;
}
}  // namespace der

}  // namespace serial::tls
