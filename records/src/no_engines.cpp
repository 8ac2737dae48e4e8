// A build without the engines' libraries (the Windows build until they are built for it): every
// records URL is refused, saying so, before anything is sent.
#include "records/store.hpp"

namespace records {

std::unique_ptr<Store> Open(const std::string&, const Places&) {
  throw RecordsError(RecordsError::Kind::Refused,
                     "this build of radioset keeps no records (it was built without SQLite and "
                     "libpq); provision without --records, or on a build that has them");
}

}  // namespace records
