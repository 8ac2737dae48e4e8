/*
 * Holds the wording of the library's reasons in three languages and builds finished sentences from
 * it. `Said::In` drives the work: it first renders its arguments, which are reasons themselves,
 * then fetches its own template with `PhraseText` and has `Fill` put the rendered arguments in the
 * numbered places. A reason therefore stays free of language until someone asks for its text, and
 * the same object can be said in several languages. The table is constant and the functions keep
 * no state between calls, so the result depends only on the reason and the language.
 */
#include "serial/said.hpp"

#include <array>
#include <cstddef>

namespace serial {
namespace {

// One template in its three languages, Simplified, Traditional and English in that order. One
// argument list fills whichever text is chosen, so a number such as %2 must mean the same argument
// in all three, though the places may stand in a different order. Spacing between arguments
// belongs to the template: `Weak` joins its two parts directly in Chinese and with a space in
// English.
struct Row {
  Phrase phrase;
  protocol::Texts texts;
};
using P = Phrase;
// Each phrase once, in the enum's order (a test holds them to it and to their arguments).
constexpr Row kRows[] = {
    {P::Fact, {{"", "", ""}}},
    {P::KeptLineDetect,
     {{"原始 TCP 端口保持其服务器的线路设置；检测电台请用 %1",
       "原始 TCP 埠保持其伺服器的線路設置；檢測電臺請用 %1",
       "a raw TCP port keeps its server's line settings; use %1 to detect"}}},
    {P::KeptLineChange,
     {{"原始 TCP 端口保持其服务器的线路设置，端口无法跟随电台改用新的串口速率；"
       "请在本地端口或通过 %1 修改",
       "原始 TCP 埠保持其伺服器的線路設置，埠無法跟隨電臺改用新的串口速率；"
       "請在本地埠或透過 %1 修改",
       "a raw TCP port keeps its server's line settings, so the port could not follow the radio "
       "to a new serial rate; change it on a local port or through %1"}}},
    {P::CaFile, {{"CA 文件", "CA 檔案", "the CA file"}}},
    {P::CertificateFile, {{"证书文件", "憑證檔案", "the certificate file"}}},
    {P::KeyFile, {{"密钥文件", "金鑰檔案", "the key file"}}},
    {P::PassphraseFile, {{"口令文件", "密碼檔案", "the passphrase file"}}},
    {P::FileUnreadable, {{"不能读取%1 %2：%3", "不能讀取%1 %2：%3", "cannot read %1 %2: %3"}}},
    {P::FileNotRegular,
     {{"不能读取%1 %2：它不是普通文件", "不能讀取%1 %2：它不是一般檔案",
       "cannot read %1 %2: not a regular file"}}},
    {P::FileTooLarge,
     {{"不能读取%1 %2：它有 %3 字节，超过此类文件的上限 %4", "不能讀取%1 %2：它有 %3 位元組，超過此類檔案的上限 %4",
       "cannot read %1 %2: it holds %3 bytes, more than the %4 such a file may"}}},
    {P::FileReadByOthers,
     {{"%1 %2 可被其所有者以外的人读取（%3 可以读取）：%4",
       "%1 %2 可被其擁有者以外的人讀取（%3 可以讀取）：%4",
       "%1 %2 may be read by others than its owner (%3 may read it): %4"}}},
    {P::FileModeByOthers,
     {{"%1 %2 可被其所有者以外的人读取（权限 %3）：chmod 600 %2",
       "%1 %2 可被其擁有者以外的人讀取（權限 %3）：chmod 600 %2",
       "%1 %2 may be read by others than its owner (mode %3): chmod 600 %2"}}},
    {P::FileUnusable, {{"不能使用%1 %2：%3", "不能使用%1 %2：%3", "cannot use %1 %2: %3"}}},
    {P::FileNoCertificate,
     {{"不能使用%1 %2：其中没有 PEM 证书", "不能使用%1 %2：其中沒有 PEM 憑證",
       "cannot use %1 %2: no PEM certificate in it"}}},
    {P::CaFileBadBlock,
     {{"不能使用%1 %2：其中第 %3 个证书无法解码", "不能使用%1 %2：其中第 %3 個憑證無法解碼",
       "cannot use %1 %2: its certificate number %3 does not decode"}}},
    {P::KeyFileNoKey,
     {{"不能使用密钥文件 %1：其中没有 PEM 私钥（未加密的 PKCS#8 或 PKCS#1）",
       "不能使用金鑰檔案 %1：其中沒有 PEM 私鑰（未加密的 PKCS#8 或 PKCS#1）",
       "cannot use the key file %1: no PEM private key in it (unencrypted, PKCS#8 or PKCS#1)"}}},
    {P::KeyFileNotPkcs8,
     {{"不能使用密钥文件 %1：它不是 PKCS#8 私钥", "不能使用金鑰檔案 %1：它不是 PKCS#8 私鑰",
       "cannot use the key file %1: not a PKCS#8 private key"}}},
    {P::KeyNotRsa,
     {{"密钥 %1 不是 RSA 密钥：Windows 版只接受 RSA 客户端密钥",
       "金鑰 %1 不是 RSA 金鑰：Windows 版只接受 RSA 用戶端金鑰",
       "the key %1 is not an RSA key: the Windows build takes RSA client keys only"}}},
    {P::KeyOlderForm,
     {{"密钥文件 %1 以 OpenSSL 的旧格式加密，此版本无法打开：请改用 PKCS#8（openssl pkcs8 "
       "-topk8 -in KEY -out NEW.key）",
       "金鑰檔案 %1 以 OpenSSL 的舊格式加密，此版本無法開啟：請改用 PKCS#8（openssl pkcs8 "
       "-topk8 -in KEY -out NEW.key）",
       "the key file %1 is encrypted in OpenSSL's older form, which this build cannot open: "
       "give it as PKCS#8 (openssl pkcs8 -topk8 -in KEY -out NEW.key)"}}},
    {P::KeyCannotOpen,
     {{"不能打开密钥文件 %1：%2", "不能開啟金鑰檔案 %1：%2", "cannot open the key file %1: %2"}}},
    {P::KeyNotKept,
     {{"不能为本次会话保存密钥 %1（%2）：%3", "不能為本次工作階段保存金鑰 %1（%2）：%3",
       "cannot keep the key %1 for the session (%2): %3"}}},
    {P::KeyContainerStep, {{"密钥容器", "金鑰容器", "key container"}}},
    {P::KeyImportStep, {{"导入", "匯入", "import"}}},
    {P::KeyMismatch,
     {{"密钥 %1 与证书 %2 不匹配", "金鑰 %1 與憑證 %2 不相符",
       "the key %1 does not match the certificate %2"}}},
    {P::KeyNeeded,
     {{"客户端证书需要其密钥（key=FILE）", "用戶端憑證需要其金鑰（key=FILE）",
       "a client certificate needs its key (key=FILE)"}}},
    {P::KeyPassphraseWrong,
     {{"口令不能打开密钥文件 %1（已加密）", "密碼不能開啟金鑰檔案 %1（已加密）",
       "the passphrase does not open the key file %1 (encrypted)"}}},
    {P::KeyPassphraseNone,
     {{"密钥文件 %1 已加密：请用 --key-passphrase-file（keypass=FILE）给出其口令",
       "金鑰檔案 %1 已加密：請用 --key-passphrase-file（keypass=FILE）給出其密碼",
       "the key file %1 is encrypted: give its passphrase with --key-passphrase-file "
       "(keypass=FILE)"}}},
    {P::KeyEncryptionNotDecoded,
     {{"加密的密钥无法解码", "加密的金鑰無法解碼", "an encrypted key that does not decode"}}},
    {P::KeyEncryptionOther,
     {{"PBES2（PKCS#5 v2）以外的加密方案", "PBES2（PKCS#5 v2）以外的加密方案",
       "an encryption scheme other than PBES2 (PKCS#5 v2)"}}},
    {P::KeyDerivationTooLong,
     {{"密钥派生迭代 %1 次，超过本程序执行的上限 %2 次", "金鑰衍生迭代 %1 次，超過本程式執行的上限 %2 次",
       "a key derivation of %1 iterations, more than the %2 this program runs"}}},
    {P::KeyDerivationSaltShort,
     {{"密钥派生的盐只有 %1 字节（至少需要 %2 字节）", "金鑰衍生的鹽只有 %1 位元組（至少需要 %2 位元組）",
       "a key derivation salt of %1 bytes (at least %2 are needed)"}}},
    {P::KeyParametersNotDecoded,
     {{"%1 参数无法解码", "%1 參數無法解碼", "%1 parameters that do not decode"}}},
    {P::KeyIterationsRange,
     {{"PBKDF2 迭代次数超出范围", "PBKDF2 迭代次數超出範圍", "a PBKDF2 iteration count out of range"}}},
    {P::KeyLengthRange,
     {{"PBKDF2 密钥长度超出范围", "PBKDF2 金鑰長度超出範圍", "a PBKDF2 key length out of range"}}},
    {P::KeyDerivationOther,
     {{"PBKDF2 以外的密钥派生", "PBKDF2 以外的金鑰衍生", "a key derivation other than PBKDF2"}}},
    {P::KeyDerivationHash,
     {{"PBKDF2 使用 SHA-1 或 SHA-2 以外的散列", "PBKDF2 使用 SHA-1 或 SHA-2 以外的雜湊",
       "PBKDF2 with a hash other than SHA-1 or SHA-2"}}},
    {P::KeyCipherOther,
     {{"CBC 模式的 AES 以外的加密算法", "CBC 模式的 AES 以外的加密演算法",
       "a cipher other than AES in CBC mode"}}},
    {P::KeyCipherLength,
     {{"密钥长度与加密算法不符", "金鑰長度與加密演算法不符",
       "a key length that is not the cipher's"}}},
    {P::KeyCipherIv,
     {{"AES 初始向量不是一个块", "AES 初始向量不是一個區塊",
       "an AES initial vector that is not one block"}}},
    {P::KeyContentsBlocks,
     {{"加密内容不是整数个 AES 块", "加密內容不是整數個 AES 區塊",
       "encrypted contents that are not whole AES blocks"}}},
    {P::HmacFailed,
     {{"系统无法计算 HMAC", "系統無法計算 HMAC", "the system could not compute an HMAC"}}},
    {P::TlsUnavailable, {{"TLS 不可用：%1", "TLS 不可用：%1", "TLS is not available: %1"}}},
    {P::TlsInternal, {{"TLS：%1", "TLS：%1", "TLS: %1"}}},
    {P::HandshakeFailed, {{"TLS 握手失败：%1", "TLS 交握失敗：%1", "the TLS handshake failed: %1"}}},
    {P::HandshakeTimedOut,
     {{"服务器未在时限内完成 TLS 握手", "伺服器未在時限內完成 TLS 交握",
       "the server did not finish the TLS handshake in time"}}},
    {P::HandshakeRefused,
     {{"服务器拒绝了 TLS 握手（%1）", "伺服器拒絕了 TLS 交握（%1）",
       "the server refused the TLS handshake (%1)"}}},
    {P::ClientCertificateRefused,
     {{"服务器拒绝了客户端证书 %1（%2）", "伺服器拒絕了用戶端憑證 %1（%2）",
       "the server refused the client certificate %1 (%2)"}}},
    {P::ClientCertificateWanted,
     {{"服务器要求客户端证书：请给出端口的证书和密钥（cert=FILE&key=FILE，--cert 和 --key）",
       "伺服器要求用戶端憑證：請給出埠的憑證和金鑰（cert=FILE&key=FILE，--cert 和 --key）",
       "the server asks for a client certificate: give the port its certificate and key "
       "(cert=FILE&key=FILE, --cert and --key)"}}},
    {P::SessionAlert,
     {{"服务器以警报结束了 TLS 会话", "伺服器以警示結束了 TLS 工作階段",
       "the server ended the TLS session with an alert"}}},
    {P::DroppedWithoutCertificate,
     {{"服务器在握手后关闭了连接：它可能要求客户端证书（--cert/--key）",
       "伺服器在交握後關閉了連線：它可能要求用戶端憑證（--cert/--key）",
       "the server closed the connection after the handshake: it may require a client "
       "certificate (--cert/--key)"}}},
    {P::DroppedTheCertificate,
     {{"服务器在握手后关闭了连接：它可能不接受所给的客户端证书",
       "伺服器在交握後關閉了連線：它可能不接受所給的用戶端憑證",
       "the server closed the connection after the handshake: it may not accept the client "
       "certificate given"}}},
    {P::SessionBroken,
     {{"TLS 会话中断（有记录无法解密）", "TLS 工作階段中斷（有記錄無法解密）",
       "the TLS session broke (a record that does not decrypt)"}}},
    {P::VersionRefused,
     {{"服务器提供的 TLS 版本均不被接受（需要 TLS 1.2 或更高）",
       "伺服器提供的 TLS 版本均不被接受（需要 TLS 1.2 或更高）",
       "the server offers no TLS version accepted here (TLS 1.2 or later)"}}},
    {P::NotTls, {{"服务器不支持 TLS", "伺服器不支援 TLS", "the server does not speak TLS"}}},
    {P::NotTlsWords,
     {{"服务器不支持 TLS（%1）", "伺服器不支援 TLS（%1）", "the server does not speak TLS (%1)"}}},
    {P::NotTlsButTelnet,
     {{"服务器不支持 TLS，而是 Telnet：%1", "伺服器不支援 TLS，而是 Telnet：%1",
       "the server does not speak TLS but Telnet: %1"}}},
    {P::ServerCertificate, {{"服务器的证书", "伺服器的憑證", "the server's certificate"}}},
    {P::IssuerCertificate,
     {{"链中其签发者 %1 的证书", "鏈中其簽發者 %1 的憑證",
       "the certificate of its issuer %1 in the chain"}}},
    {P::Untrusted,
     {{"服务器的证书不受信任（%1）：%2，有效期 %3 至 %4，%5；与服务器的指纹核对后，可以固定它："
       "--fingerprint %5",
       "伺服器的憑證不受信任（%1）：%2，有效期 %3 至 %4，%5；與伺服器的指紋核對後，可以固定它："
       "--fingerprint %5",
       "the server's certificate is not trusted (%1): %2, valid %3 to %4, %5; once compared "
       "with the server's, it may be pinned: --fingerprint %5"}}},
    {P::SelfSigned, {{"自签名", "自簽署", "self-signed"}}},
    {P::IssuedByUntrusted,
     {{"由 %1 签发，此处不信任该 CA", "由 %1 簽發，此處不信任該 CA",
       "issued by %1, a CA not trusted here"}}},
    {P::PinMismatch,
     {{"服务器的证书不是固定的那一个：服务器的为 %1，端口固定的为 %2",
       "伺服器的憑證不是固定的那一個：伺服器的為 %1，埠固定的為 %2",
       "the server's certificate is not the pinned one: the server has %1, the port pins %2"}}},
    {P::Expired, {{"%1已于 %2 过期", "%1已於 %2 過期", "%1 expired on %2"}}},
    {P::NotYetValid, {{"%1在 %2 之前无效", "%1在 %2 之前無效", "%1 is not valid before %2"}}},
    {P::Weak, {{"%1%2", "%1%2", "%1 %2"}}},
    {P::WeakKeyKind,
     {{"的密钥类型不被接受（%1）", "的金鑰類型不被接受（%1）",
       "has a key of a kind not accepted here (%1)"}}},
    {P::WeakKeyUnsized,
     {{"的 %1 密钥大小无法读取", "的 %1 金鑰大小無法讀取", "has a %1 key whose size cannot be read"}}},
    {P::WeakKeySize,
     {{"的密钥为 %1 位 %2（至少需要 %3 位）", "的金鑰為 %1 位元 %2（至少需要 %3 位元）",
       "has a %1-bit %2 key (at least %3 bits are accepted)"}}},
    {P::WeakPssParameters,
     {{"的 RSASSA-PSS 签名参数无法解码", "的 RSASSA-PSS 簽章參數無法解碼",
       "is signed with RSASSA-PSS parameters that do not decode"}}},
    {P::WeakSignature,
     {{"以 %1 签名，不被接受", "以 %1 簽章，不被接受", "is signed with %1, which is not accepted"}}},
    {P::NoCertificateSent,
     {{"服务器没有发送证书", "伺服器沒有傳送憑證", "the server sent no certificate"}}},
    {P::CertificateRefused,
     {{"服务器的证书被拒绝：%1", "伺服器的憑證被拒絕：%1",
       "the server's certificate was refused: %1"}}},
    {P::NamesMalformed,
     {{"服务器证书中的名称无法读取（subjectAltName 或 subject 格式有误），因此它不适用于 %1",
       "伺服器憑證中的名稱無法讀取（subjectAltName 或 subject 格式有誤），因此它不適用於 %1",
       "the server's certificate cannot be read for its names (a malformed subjectAltName or "
       "subject), so it is not for %1"}}},
    {P::NamedAsDns,
     {{"服务器的证书把 %1 列为 DNS 名称；地址必须是 IP 项",
       "伺服器的憑證把 %1 列為 DNS 名稱；位址必須是 IP 項",
       "the server's certificate names %1 as a DNS name; an address must be an IP entry"}}},
    {P::NamedAsCommonName,
     {{"服务器的证书只把 %1 作为通用名称；地址必须是 IP 项",
       "伺服器的憑證只把 %1 作為一般名稱；位址必須是 IP 項",
       "the server's certificate names %1 only as its common name; an address must be an IP "
       "entry"}}},
    {P::NamedOthers,
     {{"服务器的证书适用于 %1，而不是 %2", "伺服器的憑證適用於 %1，而不是 %2",
       "the server's certificate is for %1, not %2"}}},
    {P::NoName, {{"（无名称）", "（無名稱）", "no name"}}},
    {P::ConstraintExcludes,
     {{"服务器的证书列有 %1，而其签发者的名称约束排除了它",
       "伺服器的憑證列有 %1，而其簽發者的名稱限制排除了它",
       "the server's certificate names %1, which its issuer's name constraints exclude"}}},
    {P::ConstraintDoesNotPermit,
     {{"服务器的证书列有 %1，而其签发者的名称约束不允许它",
       "伺服器的憑證列有 %1，而其簽發者的名稱限制不允許它",
       "the server's certificate names %1, which its issuer's name constraints do not "
       "permit"}}},
    {P::CertificateNotDecoded,
     {{"服务器的证书无法解码", "伺服器的憑證無法解碼", "the server's certificate does not decode"}}},
    {P::ChainNotDecoded,
     {{"服务器证书链中有证书无法解码", "伺服器憑證鏈中有憑證無法解碼",
       "a certificate of the server's chain does not decode"}}},
    {P::ConstraintsNotDecoded,
     {{"服务器证书的某个签发者的名称约束无法解码", "伺服器憑證的某個簽發者的名稱限制無法解碼",
       "the name constraints of an issuer of the server's certificate do not decode"}}},
    {P::LookupTimedOut,
     {{"名称解析超过了 %1", "名稱解析超過了 %1", "the name lookup took longer than %1"}}},
    {P::NameDoesNotResolve,
     {{"该名称无法解析", "該名稱無法解析", "the name does not resolve"}}},
    {P::NameDoesNotResolveWhy,
     {{"该名称无法解析：%1", "該名稱無法解析：%1", "the name does not resolve: %1"}}},
    {P::ConnectTimedOut, {{"%1内未能连接", "%1內未能連線", "no connection within %1"}}},
    {P::ServerClosed,
     {{"服务器关闭了连接", "伺服器關閉了連線", "the server closed the connection"}}},
    {P::ClosedInHandshake,
     {{"服务器在 TLS 握手中关闭了连接", "伺服器在 TLS 交握中關閉了連線",
       "the server closed the connection during the TLS handshake"}}},
    {P::SpeaksTls,
     {{"此服务器使用 TLS：请用 %1", "此伺服器使用 TLS：請用 %1", "this server speaks TLS: use %1"}}},
    {P::NotRfc2217,
     {{"%1 不支持 RFC 2217", "%1 不支援 RFC 2217", "%1 does not speak RFC 2217"}}},
    {P::KeepsFlowControl,
     {{"服务器保持 %1 流量控制", "伺服器保持 %1 流量控制", "the server keeps %1 flow control"}}},
    {P::SettingNotConfirmed,
     {{"服务器未确认%1", "伺服器未確認%1", "the server did not confirm the %1"}}},
    {P::SettingBaud, {{"波特率", "鮑率", "rate"}}},
    {P::SettingDataBits, {{"数据位", "資料位元", "data bits"}}},
    {P::SettingParity, {{"校验位", "同位檢查", "parity"}}},
    {P::SettingStopBits, {{"停止位", "停止位元", "stop bits"}}},
    {P::SettingChanged,
     {{"要求 %1，服务器设为 %2", "要求 %1，伺服器設為 %2", "requested %1, the server set %2"}}},
    {P::Seconds, {{"%1 秒", "%1 秒", "%1 s"}}},
    {P::WithWords, {{"%1（%2）", "%1（%2）", "%1 (%2)"}}},
};
// A phrase added to the enum without a row, or a row without a phrase, stops the build here. The
// check compares sizes only: two swapped rows still pass it, and so does a table where one phrase
// appears twice and another is left out. Those cases are caught per lookup in `PhraseText`. The
// comparison relies on `kCount` staying the last enumerator and on the others counting up from
// zero without gaps.
static_assert(std::size(kRows) == static_cast<size_t>(Phrase::kCount));

}  // namespace

// Finds the template by using the enum's value as the row's index, so a lookup costs the same for
// every phrase and needs no search. The text comes back with its %1 to %9 places still in it; a
// caller that wants a readable sentence passes it through `Fill`, as `Said::In` does.
std::string_view PhraseText(Phrase phrase, protocol::Language language) {
  const auto i = static_cast<size_t>(phrase);
  // The range test must come first, since the second test reads the row. It turns away `kCount`,
  // whose value equals the table's size, and values cast from outside the enum; a negative one
  // becomes a huge `size_t` and fails the same test. The second test makes a row out of order give
  // an empty text instead of another phrase's words, which would tell the operator something
  // false.
  if (i >= std::size(kRows) || kRows[i].phrase != phrase) return {};
  return kRows[i].texts.In(language);
}

// Copies the text byte by byte and replaces each % followed by a digit from 1 to 9 with that
// argument. "requested %1, the server set %2" with {"9600", "4800"} gives "requested 9600, the
// server set 4800". A place may occur more than once, as %2 does in `FileModeByOthers`, where the
// file's path is named first and then repeated in the command. Arguments that no place mentions
// are ignored. Working in bytes is sound for the Chinese texts, because in UTF-8 no byte of a
// multi-byte character equals an ASCII character such as %.
std::string Fill(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The digit after the current byte, as a number: '3' gives 3. It is worked out for every byte,
    // whether or not that byte is a %. A character below '0' gives a negative difference, which
    // the cast turns into a huge value, and one above '9' gives more than 9, so both fail the
    // range test below. The last byte has no successor and gets 0, which also fails, so a % at the
    // very end is kept and nothing past the view is read.
    const size_t n = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - '0') : 0;
    // One digit is the whole number: "%10" is argument 1 followed by a plain "0", so a template
    // can address nine arguments at most. "%0" is no place and stays in the text as written.
    if (text[i] == '%' && n >= 1 && n <= 9) {
      // A place whose argument is missing vanishes from the sentence: "%1 (%2)" with only {"a"}
      // becomes "a ()". Arguments count from 1 and the vector from 0, hence the subtraction. The
      // argument goes straight to the output and is not scanned again, so a "%1" inside a file
      // name or a server's words stays as it is.
      if (n <= args.size()) out += args[n - 1];
      // Steps over the digit; the loop's own increment then passes the %. Without this the digit
      // would be copied after the argument.
      ++i;
      continue;
    }
    // Everything else is copied as it stands, including a % that starts no place. There is no
    // escape: "%%" remains two signs.
    out += text[i];
  }
  return out;
}

// Renders from the inside out, giving the same language to each nested reason. Take `Weak` with
// two arguments, `ServerCertificate` and `WeakKeySize`, the latter holding the facts 1024, RSA and
// 2048. The inner reason becomes "has a 1024-bit RSA key (at least 2048 bits are accepted)", and
// the outer one puts "the server's certificate" before it. The recursion ends at facts and at
// phrases without arguments, and goes as deep as the reasons are nested.
std::string Said::In(protocol::Language language) const {
  // A fact, such as a path, a number or the system's own words, is returned untouched in any
  // language. Leaving before `Fill` matters: a path containing "%1" would otherwise lose those two
  // characters, as a fact has no arguments to put there.
  if (phrase_ == Phrase::Fact) return fact_;
  std::vector<std::string> args;
  args.reserve(args_.size());
  // The order of the arguments is kept, since a place finds its argument by position: the first
  // one rendered here is %1.
  for (const Said& a : args_) args.push_back(a.In(language));
  // If the phrase has no usable row, the template is empty and so is the result, whatever the
  // arguments were.
  return Fill(PhraseText(phrase_, language), args);
}

}  // namespace serial
