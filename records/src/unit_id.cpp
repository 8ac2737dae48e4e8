/*
 * Makes an id of 32 lowercase hex digits from four std::random_device draws, each zero-padded to
 * eight so the length stays fixed.
 */
#include <cstdio>
#include <random>

#include "records/store.hpp"

namespace records {

std::string NewUnitId() {
  std::random_device random;
  std::string id;
  char part[12];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

}  // namespace records
