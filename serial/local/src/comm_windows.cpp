#include "comm_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "serial/deadline.hpp"
#include "serial/errors.hpp"
#include "serial/failing_reads.hpp"
#include "serial/system_ports.hpp"
#include "serial/windows_errors.hpp"
#include "wait_windows.hpp"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kWriteTimeoutMs = 1000;
constexpr DWORD kQueueBytes = 4096;

// An error on I/O that means the adapter has gone.
bool IsLost(DWORD error) {
  return error == ERROR_OPERATION_ABORTED || error == ERROR_BAD_COMMAND ||
         error == ERROR_ACCESS_DENIED || error == ERROR_DEVICE_REMOVED ||
         error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE ||
         error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

}  // namespace

// Every field from the settings; nothing of what the port had before.
void FillDcb(DCB& dcb, const LineSettings& s) {
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(BaudValue(s.baud));
  dcb.fBinary = TRUE;
  dcb.fParity = s.parity != TParity::ptNoParity;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = kQueueBytes / 2;
  dcb.XoffLim = kQueueBytes / 4;
  dcb.ByteSize = s.byteSize;
  switch (s.parity) {
    case TParity::ptNoParity:
      dcb.Parity = NOPARITY;
      break;
    case TParity::ptOddParity:
      dcb.Parity = ODDPARITY;
      break;
    case TParity::ptEvenParity:
      dcb.Parity = EVENPARITY;
      break;
    case TParity::ptMarkParity:
      dcb.Parity = MARKPARITY;
      break;
    case TParity::ptSpaceParity:
      dcb.Parity = SPACEPARITY;
      break;
  }
  dcb.StopBits = s.stopBits == TStopBits::sbTwoStopBit       ? TWOSTOPBITS
                 : s.stopBits == TStopBits::sbOne_5_StopBits ? ONE5STOPBITS
                                                             : ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
}

namespace {

class CommLine : public Line {
 public:
  CommLine(HANDLE handle, std::string path, const LineSettings& settings)
      : handle_(handle), path_(std::move(path)) {
    Follow(settings);
  }
  ~CommLine() override {
    ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
    ::CloseHandle(handle_);
  }

  bool HasBuffered() const override { return !buffered_.empty() || lost_ != 0; }
  bool NeedsPeriodicSampling() const override { return false; }
  std::string Name() const override { return "the port " + path_; }

  IoResult Read(std::span<uint8_t> buffer) override {
    if (buffered_.empty() && lost_ == 0) Take(false);
    if (!buffered_.empty()) {
      const size_t n = std::min(buffer.size(), buffered_.size());
      std::copy_n(buffered_.begin(), n, buffer.begin());
      buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<long>(n));
      return IoResult::Moved(n);
    }
    if (lost_ != 0)
      return IoResult::Failed(std::error_code(static_cast<int>(lost_), WindowsErrorCategory()));
    return IoResult::Again();
  }

  // A write the line does not take (its timeout, a code outside the lost-port list) is "later":
  // the caller's stall rule decides when that means the port is gone.
  IoResult Write(std::span<const uint8_t> bytes) override {
    DWORD written = 0;
    if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      const DWORD error = ::GetLastError();
      if (!IsLost(error)) return IoResult::Again();
      lost_ = error;
      return IoResult::Failed(std::error_code(static_cast<int>(error), WindowsErrorCategory()));
    }
    return written == 0 ? IoResult::Again() : IoResult::Moved(written);
  }

  Ready Wait(bool forWriting, int timeoutMs, CancelHandle wake) override {
    Ready r;
    const SlicedEnd end = WaitSliced(timeoutMs, wake, [&](int ms) {
      if (forWriting && QueueShort()) r.writable = true;
      if (!HasBuffered()) Take(ms > 0 && !r.writable);
      r.readable = HasBuffered();
      return r.readable || r.writable;
    });
    r.woken = end == SlicedEnd::Cancelled;
    return r;
  }

  Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel) override {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::microseconds(std::max<int64_t>(timeoutUs, 0));
    for (;;) {
      if (cancel != kNoCancel && WaitForCancel(cancel, 0)) return Readiness::Cancelled;
      if (HasBuffered()) return Readiness::Ready;
      const bool wait = Clock::now() < deadline;
      Take(wait);
      if (HasBuffered()) return Readiness::Ready;
      if (!wait) {
        // A read that failed at every look of a whole wait is a port gone in all but name.
        if (const uint32_t error = failing_.LostThroughout(start)) lost_ = error;
        return lost_ != 0 ? Readiness::Ready : Readiness::Timeout;
      }
    }
  }

  Readiness WaitWritable(int timeoutMs, CancelHandle cancel) override {
    const SlicedEnd end = WaitSliced(timeoutMs, cancel, [&](int ms) {
      if (QueueShort() || lost_ != 0) return true;
      ::Sleep(static_cast<DWORD>(std::min(ms, 5)));
      return false;
    });
    if (end == SlicedEnd::Cancelled) return Readiness::Cancelled;
    if (lost_ != 0) return Readiness::HungUp;
    return end == SlicedEnd::Done ? Readiness::Ready : Readiness::Timeout;
  }

  int OutputQueued() const override {
    COMSTAT stat{};
    DWORD errors = 0;
    return ::ClearCommError(handle_, &errors, &stat) ? static_cast<int>(stat.cbOutQue) : 0;
  }

  bool Reconfigure(const LineSettings& settings) override {
    Apply(handle_, settings, path_);
    Follow(settings);
    ::PurgeComm(handle_, PURGE_RXCLEAR);
    buffered_.clear();
    return true;
  }

  uint32_t SampleEvents() override {
    COMSTAT stat{};
    DWORD errors = 0;
    if (::ClearCommError(handle_, &errors, &stat)) Note(errors);
    return std::exchange(events_, 0);
  }

  void DiscardOutput() override { ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR); }

  // Sets the line; throws CommError.
  static void Apply(HANDLE handle, const LineSettings& settings, const std::string& path) {
    DCB dcb;
    FillDcb(dcb, settings);
    if (!::SetCommState(handle, &dcb)) {
      const DWORD error = ::GetLastError();
      throw CommError(CommErrorCode::SetParams, 0, path, WindowsErrorText(error));
    }
  }

 private:
  // Takes what has arrived. With wait, and nothing there: while bytes are flowing (an answer
  // coming in) it looks again a millisecond later; on a quiet line it waits in the system for
  // the first byte, up to a slice. Wine wakes a waiting read late (several milliseconds a byte),
  // which would add up over an answer; the short looks last only as long as the bytes flow.
  void Take(bool wait) {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!::ClearCommError(handle_, &errors, &stat)) {
      lost_ = ::GetLastError();
      return;
    }
    Note(errors);
    if (stat.cbInQue == 0 && !wait) return;
    if (stat.cbInQue == 0 && Clock::now() - lastData_ < flowing_) {
      ::Sleep(1);
      return;
    }
    uint8_t chunk[kQueueBytes];
    const DWORD want =
        stat.cbInQue > 0 ? std::min<DWORD>(stat.cbInQue, sizeof chunk) : sizeof chunk;
    DWORD got = 0;
    if (!::ReadFile(handle_, chunk, want, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (IsLost(error)) lost_ = error;
      failing_.Failed(error);
      return;
    }
    failing_.Succeeded();
    buffered_.insert(buffered_.end(), chunk, chunk + got);
    if (got > 0) lastData_ = Clock::now();
  }

  // The output queue has room (under half full); a port whose state cannot be read is lost.
  bool QueueShort() {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!::ClearCommError(handle_, &errors, &stat)) {
      lost_ = ::GetLastError();
      return false;
    }
    Note(errors);
    return stat.cbOutQue < kQueueBytes / 2;
  }

  void Follow(const LineSettings& settings) {
    flowing_ = std::max(std::chrono::microseconds(10000),
                        std::chrono::microseconds(LineTimeUs(4, BaudValue(settings.baud))));
  }

  void Note(DWORD errors) {
    if (errors & (CE_FRAME | CE_OVERRUN | CE_RXOVER | CE_RXPARITY)) events_ |= events::kLineError;
  }

  HANDLE handle_;
  std::string path_;
  Clock::time_point lastData_{};
  // How long after a byte the line counts as flowing: four characters' time, at least 10 ms.
  std::chrono::microseconds flowing_{10000};
  std::vector<uint8_t> buffered_;
  DWORD lost_ = 0;
  FailingReads failing_;
  uint32_t events_ = 0;
};

}  // namespace

std::string WindowsDevicePath(const std::string& name) {
  const int number = PortNumberOf(name);
  if (number > 0 && name.find_first_of("\\/") == std::string::npos)
    return "\\\\.\\" + PortName(number);
  return name;
}

WindowsCommBackend::WindowsCommBackend(std::function<std::string(int)> pathOfPort)
    : pathOfPort_(std::move(pathOfPort)) {}

std::unique_ptr<Line> WindowsCommBackend::Open(int portNo, const LineSettings& settings) {
  const std::string path = WindowsDevicePath(pathOfPort_(portNo));
  if (path.empty())
    throw CommError(CommErrorCode::CannotOpen, 0, PortName(portNo), Said(Phrase::NoSuchPort));
  // No sharing: the port is ours alone while it is open.
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    Said reason = Said::Fact(WindowsErrorText(error));
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
      reason = Said(Phrase::PortBusy, {reason});
    else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      reason = Said(Phrase::NoSuchPortWhy, {reason});
    throw CommError(CommErrorCode::CannotOpen, 0, path, reason);
  }
  auto line =
      std::make_unique<CommLine>(handle, path, settings);  // closes the handle if a step throws
  ::SetupComm(handle, kQueueBytes, kQueueBytes);
  CommLine::Apply(handle, settings, path);
  // A read returns what has arrived, or waits up to a slice for the first byte; a write that the
  // line will not take within a second comes back short.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kWaitSliceMs;  // then the cancel is looked at again
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  if (!::SetCommTimeouts(handle, &timeouts))
    throw CommError(CommErrorCode::SetParams, 0, path, WindowsErrorText(::GetLastError()));
  ::PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR);
  return line;
}

}  // namespace serial
