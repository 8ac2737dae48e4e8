/*
 * Holds the user interface's texts in three languages and switches the main form from one language
 * to another while it runs. Two constant tables carry a row per text and a column per language,
 * and both are read through one bounds-checked lookup that yields an empty string outside the
 * table. A language menu handler marks its item and calls ApplyLanguage, which stores the index,
 * swaps Qt's own translation, relabels the form group by group and passes the index to the trace
 * window if there is one. The language index is the shared thread: the same number selects the
 * table column, the Qt translation and the form's stored language.
 */
#include <QAction>
#include <QCoreApplication>
#include <QLibraryInfo>

#include "form.hpp"
#include "trace_window.hpp"

namespace {

using Entry = protocol::Texts;

// In table order; the Simplified Chinese text of each entry is unique.
constexpr Entry kLangText[kLangEntries] = {
    {{"确定", "確定", "OK"}},
    {{"取消", "取消", "Cancel"}},
    {{"端口设置", "端口設置", "COM Port Setting"}},
    {{"端口:", "端口:", "COM Port:"}},
    {{"波特率:", "波特率:", "Baud Rate:"}},
    {{"校验位:", "校驗位:", "Parity:"}},
    {{"数据位:", "數據位:", "Data Bit:"}},
    {{"停止位:", "停止位:", "Stop Bits;"}},
    {{"打开", "打開", "Open"}},
    {{"关闭", "關閉", "Closed"}},
    {{"文件", "文件", "File "}},
    {{"检测电台", "檢測電臺", "Detect Radio"}},
    {{"读取", "讀取", "Read"}},
    {{"设置", "設置", "Set"}},
    {{"串口速率", "串口速率", "Com Baud Rate"}},
    {{"空中速率", "空中速率", "RF baud"}},
    {{"工作信道", "工作信道", "RF channel"}},
    {{"功率等级", "功率等級", "Power level"}},
    {{"工作模式", "工作模式", "Working Mode"}},
    {{"参数设置", "參數設置", "Parameter Setting"}},
    {{"频点设置", "頻點設置", "Frequency Setting"}},
    {{"出厂测试", "出廠測試", "Factory test"}},
    {{"测试模式", "測試模式", "Texst mode"}},
    {{"载波测试", "載波測試", "carrier test"}},
    {{"接收测试", "接收測試", "RX test"}},
    {{"01码测试", "01碼測試", "0 1 test"}},
    {{"停止测试", "停止測試", "Stop test"}},
    {{"频率调整", "頻率調整", "Frequency adjust"}},
    {{"0.1KHZ步进调整", "0.1KHZ步進調整", "0.1KHZ step adjust"}},
    {{"1KHZ步进调整", "1KHZ步進調整", "1KHZ step adjust"}},
    {{"增加", "增加", "Add"}},
    {{"减小", "減小", "Subtraction"}},
    {{"1-16频点设置（单位：1MHZ）", "1-16頻點設置（單位：1MHZ）", "1-16CH frequency (unit:1MHZ)"}},
    {{"17-32频点设置（单位：1MHZ）", "17-32頻點設置（單位：1MHZ）",
      "17-32CH frequency (unit:1MHZ)"}},
    {{"发射频点", "發射頻點", "TX frequency "}},
    {{"接收频点", "接收頻點", "RX frequency "}},
    {{"主模式", "透明傳輸模式", "Transparent Forward Mode "}},
    {{"从模式", "幀頭檢測模式", "Frame Head Detection Mode"}},
    {{"频率参数", "頻率參數", "Frequency parameter"}},
    {{"保存配置...", "保存配置...", "Save config..."}},
    {{"读取配置...", "讀取配置...", "Read config..."}},
    {{"关于...", "關於...", "About..."}},
    {{"关于", "關於", "About"}},
    {{"语言", "語言", "Language"}},
    {{"使用说明", "使用說明", "User means"}},
    {{"检测到电台", "檢測到電臺", "Connect ok"}},
    {{"检测失败", "檢測失敗", "Connect err"}},
    {{"命令响应成功", "命令響應成功", "Cmd succeed"}},
    {{"电台设置软件", "電臺設置軟件", "Data Radio Setting Software"}},
    {{"请打开串口", "請打開串口", "COM Err"}},
    {{"帧头", "幀頭", "Frame Header:"}},
    {{"无串口", "無串口", "NO COM"}},
};

}  // namespace

namespace {

// An entry of one of the three-language tables, or "" outside it.
template <size_t N>
QString TextOf(const Entry (&table)[N], int entry, int language) {
  // Both indexes are tested for below zero as well as for too large, since callers pass plain
  // ints. An entry of -1 or N, or a language of -1, gives a null QString, which shows as empty
  // text, instead of a read outside the array.
  if (entry < 0 || entry >= static_cast<int>(N) || language < 0 || language >= kLanguages)
    return {};
  // The tables hold narrow string literals with Chinese characters, so the bytes must be decoded
  // as UTF-8. Each call builds a new QString, and the caller may change it without touching the
  // table.
  return QString::fromUtf8(table[entry].text[static_cast<size_t>(language)]);
}

}  // namespace

// Takes a plain row number, for callers that have an index instead of a key. Any int is accepted,
// because TextOf checks the range; an unknown row comes back as an empty string.
QString LangText(int entry, int language) {
  return TextOf(kLangText, entry, language);
}

// The key's numeric value is the row number, so the LangKey enumerators and the rows of kLangText
// must stay in the same order. A row inserted in only one of them shifts every later text to the
// wrong key.
QString LangText(LangKey key, int language) {
  return LangText(static_cast<int>(key), language);
}

namespace {

// Rows are found by position, so their order must follow ExtraKey. The array is sized by kCount:
// one row too many does not compile, but two swapped rows go unnoticed. Markers such as %1 are
// numbered and not positional, so a translation may place them in another order, but a number must
// mean the same value in all three columns of a row.
constexpr Entry kExtraText[static_cast<int>(ExtraKey::kCount)] = {
    {{"不能读取 %1：它不是普通文件。", "不能讀取 %1：它不是普通檔案。",
      "Cannot load %1: it is not a regular file."}},
    {{"不能读取 %1：文件大于 %2 MiB 的上限。", "不能讀取 %1：檔案大於 %2 MiB 的上限。",
      "Cannot load %1: the file is larger than the limit of %2 MiB."}},
    {{"端口已断开", "埠已斷開", "Port disconnected"}},
    {{"设备：%1（%2）", "裝置：%1（%2）", "Device: %1 (%2)"}},
    {{"设备已不存在：适配器是否已拔出？", "裝置已不存在：轉接器是否已拔出？",
      "The device is gone: was the adapter unplugged?"}},
    {{"设备属于“%1”组。把用户加入该组：sudo usermod -aG %1 $USER，然后注销并重新登录。",
      "裝置屬於「%1」群組。把使用者加入該群組：sudo usermod -aG %1 $USER，然後登出並重新登入。",
      "The device belongs to the group \"%1\". Add your user to it: sudo usermod -aG %1 $USER, "
      "then log out and in again."}},
    {{"只有它的所有者（%1）可以打开它。udev 规则（GROUP=、MODE=）可以把设备交给一个组。",
      "只有它的擁有者（%1）可以打開它。udev 規則（GROUP=、MODE=）可以把裝置交給一個群組。",
      "Only its owner (%1) may open it. A udev rule (GROUP=, MODE=) can give the device to a "
      "group."}},
    {{"端口被 %1（进程 %2）占用。", "埠被 %1（行程 %2）佔用。",
      "The port is held by %1 (process %2)."}},
    {{"工具", "工具", "Tools"}},
    {{"通信记录…", "通信記錄…", "Traffic Trace…"}},
    {{"通信记录", "通信記錄", "Traffic Trace"}},
    {{"暂停", "暫停", "Pause"}},
    {{"清除", "清除", "Clear"}},
    {{"另存为…", "另存為…", "Save As…"}},
    {{"端口已打开 %1 %2", "埠已打開 %1 %2", "Port opened %1 %2"}},
    {{"端口已关闭", "埠已關閉", "Port closed"}},
    {{"（线路错误，已忽略）", "（線路錯誤，已忽略）", "(line error: ignored)"}},
    {{"不能写入 %1", "不能寫入 %1", "Unable to write to %1"}},
    {{"正在连接…", "正在連接…", "Connecting…"}},
    {{"网络端口…", "網路埠…", "Network Ports…"}},
    {{"网络端口", "網路埠", "Network Ports"}},
    {{"端口", "埠", "Port"}},
    {{"地址", "位址", "Address"}},
    {{"添加", "新增", "Add"}},
    {{"删除", "刪除", "Remove"}},
    {{"地址：%1主机:端口（RFC 2217，线路设置发往服务器）\n"
      "或 %2主机:端口（原始 TCP，保持服务器的线路设置）\n"
      "TLS 加密：%3 或 %4，其后可加\n"
      "%5",
      "位址：%1主機:埠（RFC 2217，線路設置發往伺服器）\n"
      "或 %2主機:埠（原始 TCP，保持伺服器的線路設置）\n"
      "TLS 加密：%3 或 %4，其後可加\n"
      "%5",
      "Address: %1HOST:PORT (RFC 2217: the line settings go to the server)\n"
      "or %2HOST:PORT (raw TCP: the server's line settings stand)\n"
      "Inside TLS: %3 or %4, followed by\n"
      "%5"}},
    {{"文件", "檔案", "FILE"}},
    {{"来自 RADIOSET_PORTS，不保存", "來自 RADIOSET_PORTS，不儲存",
      "From RADIOSET_PORTS; not saved"}},
    {{"“%1”不是端口名：请写 COM 加编号，例如 COM40", "「%1」不是埠名：請寫 COM 加編號，例如 COM40",
      "\"%1\" is not a port name: write COM and a number, such as COM40"}},
    {{"“%1”不是网络地址：请写 %2主机:端口 或 %3主机:端口",
      "「%1」不是網路位址：請寫 %2主機:埠 或 %3主機:埠",
      "\"%1\" is not a network address: write %2HOST:PORT or %3HOST:PORT"}},
    {{"%1 出现了两次", "%1 出現了兩次", "%1 is listed twice"}},
    {{"TLS 加密；服务器证书由系统信任的根证书验证", "TLS 加密；伺服器憑證由系統信任的根憑證驗證",
      "Encrypted (TLS); the server is verified by the system's trusted roots"}},
    {{"TLS 加密；服务器证书由 %1 中的 CA 验证", "TLS 加密；伺服器憑證由 %1 中的 CA 驗證",
      "Encrypted (TLS); the server is verified by the CAs in %1"}},
    {{"TLS 加密；只信任指纹为 %1 的服务器证书", "TLS 加密；只信任指紋為 %1 的伺服器憑證",
      "Encrypted (TLS); only the server certificate with fingerprint %1 is trusted"}},
    {{"客户端证书：%1", "用戶端憑證：%1", "Client certificate: %1"}},
    {{"服务器 %1 的证书不受信任。\n\n主题：%2\n签发者：%3\n有效期：%4 至 %5\n"
      "SHA-256 指纹：%6\n\n请与服务器上该证书的指纹逐位核对。完全一致时，"
      "是否信任此证书并随端口保存？",
      "伺服器 %1 的憑證不受信任。\n\n主旨：%2\n簽發者：%3\n有效期：%4 至 %5\n"
      "SHA-256 指紋：%6\n\n請與伺服器上該憑證的指紋逐位核對。完全一致時，"
      "是否信任此憑證並隨埠儲存？",
      "The certificate of the server %1 is not trusted.\n\nSubject: %2\nIssuer: %3\n"
      "Valid: %4 to %5\nSHA-256 fingerprint: %6\n\nCompare the fingerprint with the one on "
      "the server, digit by digit. If they are the same, trust this certificate and save it "
      "with the port?"}},
    {{"信任并保存", "信任並儲存", "Trust and Save"}},
    {{"%1 来自 RADIOSET_PORTS，不能在此保存。核对指纹后，请在该项地址后加上 ?fingerprint=%2",
      "%1 來自 RADIOSET_PORTS，不能在此儲存。核對指紋後，請在該項位址後加上 ?fingerprint=%2",
      "%1 comes from RADIOSET_PORTS and cannot be saved here. Once you have compared the "
      "fingerprint, add ?fingerprint=%2 to its address there"}},
    {{"取消连接", "取消連接", "Cancel"}},
    {{"已取消连接", "已取消連接", "Connection cancelled"}},
    {{"端口正在连接，请稍候", "埠正在連接，請稍候", "The port is still connecting; please wait"}},
    {{"打开失败 %1：%2", "打開失敗 %1：%2", "Open failed %1: %2"}},
    {{"电台无应答", "電臺無應答", "No answer from the radio"}},
    {{"（应答无效，已丢弃：%1）", "（應答無效，已丟棄：%1）", "(answer dropped: %1)"}},
    {{"“%1”缺少端口号：请写 %2主机:端口", "「%1」缺少埠號：請寫 %2主機:埠",
      "\"%1\" has no port number: write %2HOST:PORT"}},
    {{"%1 由 RADIOSET_PORTS 中的同名项取代，此处保存的地址不起作用",
      "%1 由 RADIOSET_PORTS 中的同名項取代，此處儲存的位址不起作用",
      "%1 is overridden by RADIOSET_PORTS: the address saved here is not used"}},
    {{"%1 也是本机设备 %2 的编号：保存后此项将取代该设备",
      "%1 也是本機裝置 %2 的編號：儲存後此項將取代該裝置",
      "%1 is also the number of this machine's %2: this entry will take its place"}},
    {{"正在读取端口列表，请稍候再试", "正在讀取埠清單，請稍候再試",
      "The port list is still being read; please try again in a moment"}},
    // Ends with ")" so that the error box adds no full stop after it.
    {{"信道 %1 超出范围 (1 到 255)", "信道 %1 超出範圍 (1 到 255)",
      "Channel %1 is out of range (1 to 255)"}},
    {{"%1 的客户端私钥已加密。请输入它的口令（只在本次运行的内存中保留）：",
      "%1 的用戶端私鑰已加密。請輸入它的密碼（只在本次執行的記憶體中保留）：",
      "The client key of %1 is encrypted. Enter its passphrase (kept in memory for this run "
      "only):"}},
    {{"电台的串口现为 %1 %2：在“端口设置”中选 %1、%2，关闭端口再打开，即可继续与它通信",
      "電臺的串口現為 %1 %2：在「端口設置」中選 %1、%2，關閉埠再打開，即可繼續與它通信",
      "The radio's serial line is now %1 %2: choose %1 and %2 under COM Port Setting, then "
      "close and open the port to go on talking to it"}},
    {{"不能读取 %1，频率未改变。", "不能讀取 %1，頻率未改變。",
      "Cannot read %1; the frequencies are unchanged."}},
    {{"%1 中没有频率表（[TX]、[RX] 段中没有信道），频率未改变。",
      "%1 中沒有頻率表（[TX]、[RX] 段中沒有信道），頻率未改變。",
      "%1 holds no frequency table (no channel in [TX] or [RX]); the frequencies are unchanged."}},
    {{"%1 中缺少这些信道，已填入 000000：%2", "%1 中缺少這些信道，已填入 000000：%2",
      "%1 lacks these channels, set to 000000: %2"}},
    {{"它在读取该端口，会取走电台的应答：请关闭它，或以环境变量 %1 启动本程序，仍然打开该端口。",
      "它在讀取該埠，會取走電臺的應答：請關閉它，或以環境變數 %1 啟動本程式，仍然打開該埠。",
      "It reads the port and would take the radio's answers: stop it, or start this program "
      "with %1 to open the port all the same."}},
    {{"保存电台配置…", "儲存電臺配置…", "Save Radio Profile…"}},
    {{"写入电台配置…", "寫入電臺配置…", "Write Radio Profile…"}},
    {{"正在读写电台配置，请等它结束。", "正在讀寫電臺配置，請等它結束。",
      "A radio profile is being read or written; wait for it to end."}},
    {{"电台配置已保存到 %1。工作模式和帧头无法从电台读取，未写入文件；需要时请在 [Profile] "
      "段中加入。",
      "電臺配置已儲存到 %1。工作模式和幀頭無法從電臺讀取，未寫入檔案；需要時請在 [Profile] "
      "段中加入。",
      "The radio profile is saved to %1. The working mode and frame head cannot be read from a "
      "radio and are not in the file; add them to its [Profile] section to have them written."}},
    {{"不能保存 %1（%2），电台配置未保存。", "不能儲存 %1（%2），電臺配置未儲存。",
      "Cannot save %1 (%2); the radio profile is not saved."}},
    {{"电台配置未读完（%1），未保存。", "電臺配置未讀完（%1），未儲存。",
      "The radio profile was not read whole (%1); nothing was saved."}},
    {{"%1 不能写入电台，未发送任何数据：%2", "%1 不能寫入電臺，未發送任何資料：%2",
      "%1 cannot be written to the radio; nothing was sent:%2"}},
    {{"将把 %1 写入电台，以下内容会改变：%2", "將把 %1 寫入電臺，以下內容會改變：%2",
      "%1 will be written to the radio; these change:%2"}},
    {{"……另有 %1 项", "……另有 %1 項", "… and %1 more"}},
    {{"（? 为电台无法读出的值，照文件写入）", "（? 為電臺無法讀出的值，照檔案寫入）",
      "(? is a value a radio cannot report: written as the file gives it)"}},
    {{"写入", "寫入", "Write"}},
    {{"电台已经是 %1 的配置，无需写入。", "電臺已經是 %1 的配置，無需寫入。",
      "The radio holds all of %1 already; nothing was written."}},
    {{"%1 已写入电台并校验无误。", "%1 已寫入電臺並校驗無誤。",
      "%1 is written to the radio and verified."}},
    {{"%1 已写入电台，但读回时以下内容不同：%2", "%1 已寫入電臺，但讀回時以下內容不同：%2",
      "%1 is written to the radio, but these read back otherwise:%2"}},
    {{"电台配置的写入未完成（%1）。已写入：%2", "電臺配置的寫入未完成（%1）。已寫入：%2",
      "The radio profile's write did not finish (%1). Written: %2"}},
    {{"电台已改用串口速率 %1，但在该速率下没有应答：请用“检测电台”找到它。",
      "電臺已改用串口速率 %1，但在該速率下沒有應答：請用「檢測電臺」找到它。",
      "The radio took the serial rate %1 but does not answer there: find it with Detect Radio."}},
    {{"电台的应答与请求不符", "電臺的應答與請求不符", "an answer that does not fit the request"}},
    {{"第 %1-%2 信道", "第 %1-%2 信道", "channels %1-%2"}},
};

}  // namespace

// Returns the text with its %1, %2 markers still in place; filling them in is left to the caller.
// A key or language outside the table gives an empty string, as with LangText.
QString ExtraText(ExtraKey key, int language) {
  return TextOf(kExtraText, static_cast<int>(key), language);
}

// Searches the list of failure kinds for the matching one and has SaidText put its words into the
// language. A failure without an entry in the list gives an empty string, so a caller can tell
// that there is nothing to show.
QString FailureText(serial::NetworkFailure failure, int language) {
  for (const serial::NetworkFailureKind& k : serial::NetworkFailureKinds()) {
    // The language is checked here because SaidText does no range check of its own: it hands the
    // index straight to LanguageOfIndex. With a language of -1 no kind matches and the loop runs
    // out to the empty result.
    if (k.failure == failure && language >= 0 && language < kLanguages)
      return SaidText(serial::Said(k.words), language);
  }
  return {};
}

// Converts the index to the protocol's own language type, picks the wording and turns the
// std::string into a QString as UTF-8. With sentence set, the text is made fit to start a
// sentence: "no answer" becomes "No answer".
QString SaidText(const protocol::Said& said, int language, bool sentence) {
  QString text = QString::fromStdString(said.In(protocol::LanguageOfIndex(language)));
  // The emptiness test must come first, since text[0] does not exist in an empty string. Chinese
  // characters have no upper case, so toUpper leaves them as they are and no test of the language
  // is needed.
  if (sentence && !text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// Exchanges the translator for the texts that Qt itself supplies, such as the buttons of its
// standard dialogs. The old one goes first in every case, so an index without a translation, or a
// failed load, ends with none installed and qtTexts_ empty.
void TForm1::LoadQtTexts(int index) {
  // The application keeps only a pointer to the translator, so it is taken out of use while the
  // object still exists; the reset() below then destroys it.
  if (qtTexts_) QCoreApplication::removeTranslator(qtTexts_.get());
  qtTexts_.reset();
  // Same order as the table columns. The null entry stands for English, which is the language of
  // Qt's built-in texts and needs no translator.
  constexpr const char* kQtBase[kLanguages] = {"qtbase_zh_CN", "qtbase_zh_TW", nullptr};
  // The range tests stand before the array access and protect it through short-circuit evaluation.
  // Index 2 passes them and then stops at the null entry.
  if (index < 0 || index >= kLanguages || kQtBase[index] == nullptr) return;
  auto texts = std::make_unique<QTranslator>();
  // The translator is still owned by the local pointer here, so the early return on a failed load
  // frees it without it ever having been installed.
  if (!texts->load(QString::fromLatin1(kQtBase[index]),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return;  // not installed: Qt's texts stay English
  // installTranslator does not take ownership, so the object has to outlive this function. Moving
  // the unique_ptr into qtTexts_ hands over ownership and leaves the object at the same address,
  // which keeps the installed pointer valid.
  QCoreApplication::installTranslator(texts.get());
  qtTexts_ = std::move(texts);
}

namespace {

// Sets a caption of the table on group boxes, labels and buttons.
class Captions {
 public:
  // The language is fixed for the life of the object, so ApplyLanguage builds a new one for each
  // switch.
  explicit Captions(int language) : language_(language) {}
  // Takes a list because one text often serves several controls, such as the "Read" caption on
  // seven buttons. The text is looked up once and then given to each of them.
  void operator()(LangKey key, std::initializer_list<QWidget*> controls) const {
    const QString text = LangText(key, language_);
    for (QWidget* c : controls) {
      // The three classes have no common call for setting a caption, hence the cast to each in
      // turn. A widget of another class, or a null pointer, fails all three casts and is passed
      // over silently, so a new kind of control needs its own branch here.
      if (auto* g = qobject_cast<QGroupBox*>(c))
        g->setTitle(text);
      else if (auto* l = qobject_cast<QLabel*>(c))
        l->setText(text);
      else if (auto* b = qobject_cast<QPushButton*>(c))
        b->setText(text);
    }
  }

 private:
  int language_;
};

// Reads the present caption of Button1 before writing the new one, because that caption is what
// tells whether the button offers to open or to close. The other controls are simply overwritten.
void CaptionSerialGroup(TForm1& f, const Captions& set) {
  set(LangKey::txtPortGroup, {f.GroupBox1});
  set(LangKey::txtPortLabel, {f.Label1});
  set(LangKey::txtBaudLabel, {f.Label2});
  set(LangKey::txtDataBitsLabel, {f.Label3});
  set(LangKey::txtParityLabel, {f.Label4});
  set(LangKey::txtStopBitsLabel, {f.Label5});
  // Button1 keeps its meaning: an "open" text in any language stays "open".
  bool saysOpen = false;
  // The button still carries the text of the previous language, which is not known here, so it is
  // compared with the open text of all languages. Going from index 0 to 2, "打开" matches at i = 0
  // and the button becomes "Open". A caption that matches none of them gets the close text.
  for (int i = 0; i < kLanguages; ++i)
    saysOpen = saysOpen || f.Button1->text() == LangText(LangKey::txtOpen, i);
  set(saysOpen ? LangKey::txtOpen : LangKey::txtClose, {f.Button1});
  set(LangKey::txtDetectRadio, {f.Button2, f.GroupBox13});
}

// The buttons repeat per setting, so the read and set texts go to whole lists of them; a button
// added to the page must join a list here to follow the language.
void CaptionParameterPage(TForm1& f, const Captions& set) {
  set(LangKey::txtRead,
      {f.Button3, f.Button5, f.Button7, f.Button11, f.Button13, f.Button15, f.Button23});
  set(LangKey::txtSet, {f.Button4, f.Button6, f.Button8, f.Button12, f.Button24, f.Button14,
                        f.Button16, f.Button25});
  set(LangKey::txtSerialRate, {f.GroupBox2});
  set(LangKey::txtAirRate, {f.GroupBox3});
  set(LangKey::txtWorkChannel, {f.GroupBox4});
  set(LangKey::txtPowerLevel, {f.GroupBox12});
  set(LangKey::txtWorkMode, {f.GroupBox8});
  set(LangKey::txtFrameHead, {f.Label42});
  // Replacing the item texts keeps the selected item, so the chosen working mode stays chosen.
  f.ComboBox9->setItemText(0, f.Lang(LangKey::txtMasterMode));
  // Captions does not handle combo boxes, so the items are set directly. setItemText changes only
  // existing items and adds none, so both must already be in the box.
  f.ComboBox9->setItemText(1, f.Lang(LangKey::txtSlaveMode));
}

// Tab captions belong to the tab widget and not to the page, so they are set through PageControl1
// by index instead of through Captions.
void CaptionOtherPages(TForm1& f, const Captions& set) {
  // The position is looked up from the page itself, so the caption reaches the right tab even if
  // tabs are removed or reordered.
  f.PageControl1->setTabText(f.PageControl1->indexOf(f.TabSheet1),
                             f.Lang(LangKey::txtParameterTab));
  f.PageControl1->setTabText(f.PageControl1->indexOf(f.TabSheet2),
                             f.Lang(LangKey::txtFrequencyTab));
  // The factory page keeps its caption after it has left the tab row.
  f.TabSheet3->setWindowTitle(f.Lang(LangKey::txtFactoryTab));
  // indexOf gives -1 once the page is no longer in the tab row; the tab text is then skipped, and
  // the window title set above is the only place that holds the caption.
  if (const int factory = f.PageControl1->indexOf(f.TabSheet3); factory >= 0)
    f.PageControl1->setTabText(factory, f.TabSheet3->windowTitle());
  set(LangKey::txtTestMode, {f.GroupBox7});
  set(LangKey::txtCarrierTest, {f.Button9});
  set(LangKey::txtReceiveTest, {f.Button17});
  set(LangKey::txtZeroOneTest, {f.Button10});
  set(LangKey::txtStopTest, {f.Button18});
  set(LangKey::txtFrequencyAdjust, {f.GroupBox9});
  set(LangKey::txtFineStep, {f.GroupBox10});
  set(LangKey::txtCoarseStep, {f.GroupBox11});
  set(LangKey::txtIncrease, {f.Button19, f.Button21});
  set(LangKey::txtDecrease, {f.Button20, f.Button22});
  set(LangKey::txtChannels1To16, {f.GroupBox5});
  set(LangKey::txtChannels17To32, {f.GroupBox6});
  set(LangKey::txtTxFrequency, {f.Label6, f.Label24});
  set(LangKey::txtRxFrequency, {f.Label23, f.Label41});
}

// Menus and actions are not among the classes Captions handles, so each is set by its own call.
// The index is passed in because ExtraText needs the language as an argument.
void CaptionMenus(TForm1& f, int index) {
  f.N1->setTitle(f.Lang(LangKey::txtLanguageMenu));
  f.N4->setTitle(f.Lang(LangKey::txtFrequencyMenu));
  f.N5->setText(f.Lang(LangKey::txtSaveConfig));
  f.N6->setText(f.Lang(LangKey::txtLoadConfig));
  f.N7->setTitle(f.Lang(LangKey::txtAboutMenu));
  f.N8->setText(f.Lang(LangKey::txtAboutItem));
  f.ToolsMenu->setTitle(ExtraText(ExtraKey::txtToolsMenu, index));
  f.TrafficTraceItem->setText(ExtraText(ExtraKey::txtTrafficTraceItem, index));
  f.NetworkPortsItem->setText(ExtraText(ExtraKey::txtNetworkPortsItem, index));
  f.SaveProfileItem->setText(ExtraText(ExtraKey::txtSaveProfileItem, index));
  f.WriteProfileItem->setText(ExtraText(ExtraKey::txtWriteProfileItem, index));
}

}  // namespace

// The single way to switch the form's language. It can be called again at any time, since each
// step overwrites the earlier captions and the Qt translator is replaced, not added to.
void TForm1::ApplyLanguage(int index) {
  // Stored before any caption is set: the calls to Lang() pass no language, so the form must
  // already hold the new one when they run.
  LanguageIndex = index;
  LoadQtTexts(index);
  const Captions set(index);
  CaptionSerialGroup(*this, set);
  CaptionParameterPage(*this, set);
  CaptionOtherPages(*this, set);
  CaptionMenus(*this, index);
  setWindowTitle(Lang(LangKey::txtWindowTitle));
  // trace_ may be null, and then there is no window to relabel.
  if (trace_) trace_->ApplyLanguage(index);
}

// Makes the three items act as an exclusive choice without an action group. It changes only the
// marks; the handlers call ApplyLanguage separately.
void TForm1::CheckLanguageItem(QAction* chosen) {
  // Only the chosen item is checkable, so the others are drawn without an empty check box.
  for (QAction* item : {N2, N3, English1}) {
    // Must precede setChecked, since Qt lets only a checkable action be checked. Triggering the
    // item that is already checked makes Qt toggle it off, and the setChecked call then puts the
    // mark back.
    item->setCheckable(item == chosen);
    item->setChecked(item == chosen);
  }
}

// Index 0 is the first column of the tables, Simplified Chinese, and goes with qtbase_zh_CN.
void TForm1::N2Click(QObject*) {
  CheckLanguageItem(N2);
  ApplyLanguage(0);
}

// Index 1 is the second column, Traditional Chinese, and goes with qtbase_zh_TW.
void TForm1::N3Click(QObject*) {
  CheckLanguageItem(N3);
  ApplyLanguage(1);
}

// Index 2 is the English column. LoadQtTexts then only removes the previous translator, which
// brings back Qt's built-in English.
void TForm1::English1Click(QObject*) {
  CheckLanguageItem(English1);
  ApplyLanguage(2);
}
