// Why a port would not open, on Windows: the device and the system's words (a busy port says so
// in them); no owner, group or lock-file holder to look for.
#include "serial/diagnosis.hpp"

namespace serial {

PortDiagnosis Diagnose(const CommError& error, const std::string&) {
  PortDiagnosis d;
  d.device = error.device();
  d.said = error.said();
  d.failure = error.failure();
  return d;
}

}  // namespace serial
