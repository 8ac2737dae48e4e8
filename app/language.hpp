#pragma once
// The three-language text table: Simplified Chinese (0), Traditional Chinese (1), English (2).
#include <QString>

#include "protocol/language.hpp"
#include "protocol/said.hpp"
#include "serial/errors.hpp"

enum class LangKey : int {
  txtOk,
  txtCancel,
  txtPortGroup,
  txtPortLabel,
  txtBaudLabel,
  txtParityLabel,
  txtDataBitsLabel,
  txtStopBitsLabel,
  txtOpen,
  txtClose,
  txtFile,
  txtDetectRadio,
  txtRead,
  txtSet,
  txtSerialRate,
  txtAirRate,
  txtWorkChannel,
  txtPowerLevel,
  txtWorkMode,
  txtParameterTab,
  txtFrequencyTab,
  txtFactoryTab,
  txtTestMode,
  txtCarrierTest,
  txtReceiveTest,
  txtZeroOneTest,
  txtStopTest,
  txtFrequencyAdjust,
  txtFineStep,
  txtCoarseStep,
  txtIncrease,
  txtDecrease,
  txtChannels1To16,
  txtChannels17To32,
  txtTxFrequency,
  txtRxFrequency,
  txtMasterMode,
  txtSlaveMode,
  txtFrequencyMenu,
  txtSaveConfig,
  txtLoadConfig,
  txtAboutItem,
  txtAboutMenu,
  txtLanguageMenu,
  txtUserGuide,
  txtRadioDetected,
  txtDetectFailed,
  txtCommandOk,
  txtWindowTitle,
  txtOpenPortFirst,
  txtFrameHead,
  txtNoPort,
};
inline constexpr int kLangEntries = 52;
inline constexpr int kLanguages = protocol::kLanguages;

QString LangText(LangKey key, int language);
// The text of entry number n (0 to 51) in a language.
QString LangText(int entry, int language);

// Our own texts, beside the fixed table and in the same three languages: the messages of what the
// window does beyond it (refused files, a port that went away).
enum class ExtraKey : int {
  txtFileNotRegular,  // %1: the file's name
  txtFileTooLarge,    // %1: the file's name, %2: the limit in MiB
  txtPortDisconnected,
  txtDetailDevice,  // %1: the device's path, %2: the system's reason
  txtDetailGone,
  txtDetailPermission,  // %1: the group that owns the device
  txtDetailOwnerOnly,   // %1: the device's owner
  txtDetailHeldBy,      // %1: the program, %2: its process number
  txtToolsMenu,
  txtTrafficTraceItem,
  txtTraceTitle,
  txtTracePause,
  txtTraceClear,
  txtTraceSaveAs,
  txtTraceOpened,  // %1: the device, %2: the line settings
  txtTraceClosed,
  txtTraceIgnored,      // after a package that the line-error gate drops
  txtTraceWriteFailed,  // %1: the file
  txtConnecting,        // a network port's open under way
  txtNetworkPortsItem,
  txtNetworkPortsTitle,
  txtNetworkPortColumn,
  txtNetworkAddressColumn,
  txtNetworkAdd,
  txtNetworkRemove,
  txtNetworkHint,  // %1-%4: the schemes, %5: the TLS options
  txtOptionFile,   // what a TLS option's file value is called in the hint
  txtNetworkFromEnvironment,
  txtNetworkBadName,     // %1: the name as typed
  txtNetworkBadAddress,  // %1: the address as typed
  txtNetworkTwice,       // %1: the port name
  txtTlsBySystem,        // a TLS port verified by the system's trusted roots
  txtTlsByCa,            // %1: the CA file
  txtTlsByPin,           // %1: the pinned fingerprint
  txtTlsClientCert,      // %1: the client certificate's file
  txtTrustQuestion,      // %1 port, %2 subject, %3 issuer, %4 from, %5 to, %6 fingerprint
  txtTrustButton,
  txtTrustFromEnvironment,  // %1: the port's name, %2: the fingerprint
  txtCancelConnect,         // the open button's caption while a network port connects
  txtConnectCancelled,
  txtStillConnecting,      // a request refused while the port connects
  txtTraceOpenFailed,      // %1: the device, %2: why
  txtNoAnswer,             // a request without a valid answer within its time
  txtTraceDropped,         // %1: why an answer was dropped
  txtNetworkNoPortNumber,  // %1: the address as typed
  txtNetworkOverridden,    // %1: the port name
  txtNetworkHidesDevice,   // %1: the port name, %2: the machine's device
  txtPortsBeingRead,       // the network-ports dialog asked for before the ports are read
  txtChannelOutOfRange,    // %1: the number typed
  txtKeyPassphrase,        // %1: the port's name
  txtRadioLineNow,         // %1: the rate, %2: the parity the radio now speaks
  txtFileUnreadable,       // %1: the file's name (missing, a folder, not readable)
  txtNoTableInFile,        // %1: the file's name
  txtChannelsMissing,      // %1: the file's name, %2: "TX 2-32; RX 1, 3-32"
  txtDetailReaderHolds,    // %1: the environment setting that opens the port all the same
  // Radio profiles (工具 › 保存电台配置…, 写入电台配置…).
  txtSaveProfileItem,
  txtWriteProfileItem,
  txtProfileBusy,
  txtProfileSaved,        // %1: the file
  txtProfileSaveFailed,   // %1: the file, %2: why
  txtProfileReadStopped,  // %1: why
  txtProfileRefused,      // %1: the file, %2: each fault on a line of its own
  txtProfileQuestion,     // %1: the file, %2: each change on a line of its own
  txtProfileMoreChanges,  // %1: how many changes the question leaves unlisted
  txtProfileUnasked,      // after the changes: what "?" stands for
  txtProfileWriteButton,
  txtProfileNoChange,    // %1: the file
  txtProfileWritten,     // %1: the file
  txtProfileMismatch,    // %1: the file, %2: each difference on a line of its own
  txtProfileStopped,     // %1: why, %2: what was written
  txtProfileLineSilent,  // %1: the serial rate and parity the radio took
  txtProfileUnexpected,  // why a run stopped: an answer that fits no request of it
  txtProfileChannels,    // %1: the first channel, %2: the last
  kCount,
};
QString ExtraText(ExtraKey key, int language);
// What a network port's open met, in a language, before the system's words; "" for None.
QString FailureText(serial::NetworkFailure failure, int language);
// What the library said, in a language (a language index); as a sentence of its own (the first
// letter of an English one upper case) when asked.
QString SaidText(const protocol::Said& said, int language, bool sentence = false);
