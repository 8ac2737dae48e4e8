/*
 * Joins a step's rate and parity; step 4 takes item 1 of both.
 */
#include "protocol/sequences.hpp"

namespace protocol {

std::string ScanLabel(int step) {
  return std::to_string(kRateValues[static_cast<size_t>(ScanRateItem(step))]) + "  " +
         std::string(kParityTexts[static_cast<size_t>(ScanParityItem(step))]) + " ";
}

}  // namespace protocol
