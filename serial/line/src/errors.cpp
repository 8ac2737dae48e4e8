/*
 * Turns failure codes into words and `errno` values into the library's own codes and results. A
 * `CommError` is built from a code, a system error, a device and a reason; its `what()` text comes
 * from the code through `CommErrorMessage`, in the language that `SystemLanguage` reads from the
 * environment at that moment. `Detail` is put together later, on request, and takes its language
 * from the caller. Network failures go through one table, which supplies both their fixed names
 * and their phrases.
 */
#include "serial/errors.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "serial/backend.hpp"

namespace serial {

// The first of the three variables that is set and not empty decides, so an empty `LC_ALL` falls
// through to `LC_MESSAGES`. With none set, the view stays empty and the result is English.
protocol::Language SystemLanguage() {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      locale = v;
      break;
    }
  }
  if (locale.substr(0, 2) != "zh") return protocol::Language::English;
  // The two letters matched above guarantee that offset 2 is within the view, so `substr` cannot
  // throw. "zh_CN.UTF-8" gives "_CN" and so Simplified; "zh_TW" gives "_TW" and falls through to
  // Traditional.
  const std::string_view region = locale.substr(2, 3);
  if (region == "_CN" || region == "_SG") return protocol::Language::Simplified;
  return protocol::Language::Traditional;
}

std::span<const NetworkFailureKind> NetworkFailureKinds() {
  using F = NetworkFailure;
  using P = Phrase;
  // Static storage keeps the returned span valid after the function ends.
  static constexpr NetworkFailureKind kKinds[] = {
      {F::Refused, "refused", P::FailureRefused},
      {F::NoSuchName, "no-such-name", P::FailureNoSuchName},
      {F::TimedOut, "timed-out", P::FailureTimedOut},
      {F::Closed, "closed", P::ServerClosed},
      {F::NotRfc2217, "not-rfc2217", P::FailureNotRfc2217},
      {F::SettingChanged, "setting-changed", P::FailureSettingChanged},
      {F::FlowControl, "flow-control", P::FailureFlowControl},
      {F::NotTls, "not-tls", P::NotTls},
      {F::TlsVersion, "tls-version", P::FailureTlsVersion},
      {F::NotTrusted, "not-trusted", P::FailureNotTrusted},
      {F::NameMismatch, "name-mismatch", P::FailureNameMismatch},
      {F::Expired, "expired", P::FailureExpired},
      {F::NotYetValid, "not-yet-valid", P::FailureNotYetValid},
      {F::PinMismatch, "pin-mismatch", P::FailurePinMismatch},
      {F::ClientCertificate, "client-certificate", P::FailureClientCertificate},
      {F::CertificateFiles, "certificate-files", P::FailureCertificateFiles},
      {F::TlsFailed, "tls-failed", P::FailureTlsFailed},
  };
  return kKinds;
}

// A failure without a row in the table, such as `None`, gives an empty name.
std::string_view NetworkFailureName(NetworkFailure failure) {
  for (const NetworkFailureKind& k : NetworkFailureKinds()) {
    if (k.failure == failure) return k.name;
  }
  return {};
}

std::string CommErrorMessage(int code, protocol::Language language) {
  static constexpr protocol::Texts kTexts[] = {
      {{"内存不够", "記憶體不夠", "Out of memory"}},
      {{"不能初始化读缓存", "不能初始化讀緩存", "Cannot initialize read buffer"}},
      {{"不能初始化写缓存", "不能初始化寫緩存", "Cannot initialize write buffer"}},
      {{"不能打开端口", "不能打開埠", "Cannot open COM port"}},
      {{"不能设置端口事件MASK", "不能設置埠事件MASK", "Cannot set comm-mask"}},
      {{"不能设置端口缓存", "不能設置埠緩存", "Cannot set COM port buffer size"}},
      {{"不能得到端口参数", "不能得到埠參數", "Cannot read COM port parameters"}},
      {{"不能设置端口参数", "不能設置埠參數", "Cannot set COM port parameters"}},
      {{"不能创建端口异步读事件", "不能創建埠非同步讀事件",
        "Cannot create COM port asynchronize read event"}},
      {{"不能创建端口异步写事件", "不能創建埠非同步寫事件",
        "Cannot create COM port asynchronize write event"}},
      {{"不能创建端口读线程", "不能創建埠讀執行緒", "Cannot create COM port read thread"}},
      {{"不能创建端口写线程", "不能創建埠寫執行緒", "Cannot create COM port write thread"}},
      {{"不能关闭端口读线程", "不能關閉埠讀執行緒", "Cannot close COM port read thread"}},
      {{"不能关闭端口写线程", "不能關閉埠寫執行緒", "Cannot close COM port write thread"}},
  };
  static constexpr protocol::Texts kUnknown = {{"未知错误", "未知錯誤", "Unknown error"}};
  // Codes count from 1 and rows from 0: code 4 reads row 3, "Cannot open COM port", while 0 and 15
  // give the unknown text. A new row needs the bound 14 raised with it.
  const protocol::Texts& t = (code >= 1 && code <= 14) ? kTexts[code - 1] : kUnknown;
  return t.In(language);
}

// A plain string is wrapped as a fact, so it reads the same in every language.
CommError::CommError(CommErrorCode code, int systemError, std::string device, std::string detail,
                     int holderPid)
    : CommError(code, systemError, std::move(device), Said::Fact(std::move(detail)), holderPid) {}

CommError::CommError(CommErrorCode code, int systemError, std::string device, Said reason,
                     int holderPid)
    : std::runtime_error(CommErrorMessage(static_cast<int>(code), SystemLanguage())),
      code_(code),
      systemError_(systemError),
      device_(std::move(device)),
      said_(std::move(reason)),
      holderPid_(holderPid) {}

// The separator appears only after a device name. "/dev/ttyUSB0" with `EACCES` and no reason gives
// "/dev/ttyUSB0: Permission denied" on Linux; `strerror` does not follow the `language` argument.
std::string CommError::Detail(protocol::Language language) const {
  std::string text = device_;
  // A reason says what happened, the system's own words among its facts (a network open's, a
  // Windows call's, whose codes strerror does not know); the errno's words stand alone.
  if (!said_.empty())
    text += (text.empty() ? "" : ": ") + said_.In(language);
  else if (systemError_ != 0)
    text += (text.empty() ? "" : ": ") + std::string(std::strerror(systemError_));
  return text;
}

CommErrorCode CommErrorFromErrno(CommStage stage, int err) {
  // Lack of memory outranks the stage, whichever step ran into it.
  if (err == ENOMEM) return CommErrorCode::OutOfMemory;
  switch (stage) {
    case CommStage::Open:
      return CommErrorCode::CannotOpen;
    case CommStage::ReadSettings:
      return CommErrorCode::ReadParams;
    case CommStage::ApplySettings:
      return CommErrorCode::SetParams;
    case CommStage::StartThread:
      return CommErrorCode::ReadThread;
  }
  return CommErrorCode::CannotOpen;
}

}  // namespace serial

namespace serial {

// Conditions that a repeated call may get past become `Again`; both would-block names are tested
// because POSIX lets their values differ.
IoResult IoResult::FromErrno(int err) {
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return Again();
  return Failed(std::error_code(err, std::generic_category()));
}

}  // namespace serial
