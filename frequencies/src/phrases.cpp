// The table and profile readers' phrases, each once in the three languages.
#include "frequencies/phrases.hpp"

#include <cstddef>
#include <iterator>

namespace frequencies {
namespace {

using P = Phrase;
// In the enum's order (a test holds them to it and to their arguments).
constexpr protocol::PhraseRow<Phrase> kRows[] = {
    {P::OnLine, {{"第 %1 行：%2", "第 %1 行：%2", "line %1: %2"}}},
    {P::ProfileAgain,
     {{"[Profile] 出现了两次", "[Profile] 出現了兩次", "[Profile] is given again"}}},
    {P::KeyAgain, {{"%1 出现了两次", "%1 出現了兩次", "%1 is given again"}}},
    {P::FormatNewer,
     {{"格式 %1 比本程序能读的（%2）更新", "格式 %1 比本程式能讀的（%2）更新",
       "format %1 is newer than this program reads (%2)"}}},
    {P::FormatNot, {{"格式 '%1' 不是 %2", "格式 '%1' 不是 %2", "format '%1' is not %2"}}},
    {P::NoProfileParameter,
     {{"%1 不是配置的参数（%2）", "%1 不是配置的參數（%2）",
       "%1 is no parameter of a profile (%2)"}}},
    {P::NoFormat,
     {{"[Profile] 中没有 format=%1", "[Profile] 中沒有 format=%1", "[Profile] has no format=%1"}}},
    {P::BeforeAnySection,
     {{"%1 位于任何段之前", "%1 位於任何段之前", "%1 stands before any section"}}},
    {P::NoProfileSection,
     {{"[%1] 不是配置的段（%2）", "[%1] 不是配置的段（%2）",
       "[%1] is no section of a profile (%2)"}}},
    {P::TableNotProfile,
     {{"没有 [Profile] 段：这是频率表文件，不是配置", "沒有 [Profile] 段：這是頻率表檔案，不是配置",
       "no [Profile] section: a table file, not a profile"}}},
    {P::TableLacks, {{"频率表缺少 %1", "頻率表缺少 %1", "the table lacks %1"}}},
    {P::SectionAgain,
     {{"[%1] 在第 %2 行再次出现", "[%1] 在第 %2 行再次出現", "[%1] again on line %2"}}},
    {P::NoChannel,
     {{"第 %2 行的 %1 不是频率表的信道（%3 到 %4）", "第 %2 行的 %1 不是頻率表的信道（%3 到 %4）",
       "%1 on line %2 is no channel of the table (%3 to %4)"}}},
    {P::ChannelAgain,
     {{"第 %2 行的 %1 再次给出该信道（以第一个为准）",
       "第 %2 行的 %1 再次給出該信道（以第一個為準）",
       "%1 on line %2 gives the channel again (the first one counts)"}}},
    {P::OutsideRange,
     {{"'%1' 不在 100 到 1000 MHz 之间", "'%1' 不在 100 到 1000 MHz 之間",
       "'%1' is outside 100 to 1000 MHz"}}},
    {P::NotRegularFile, {{"不是普通文件", "不是一般檔案", "not a regular file"}}},
    {P::ReadOnlyFile, {{"该文件为只读", "該檔案為唯讀", "the file is read-only"}}},
    {P::NotReadWhole,
     {{"该文件未能完整读取，其其余各行会丢失", "該檔案未能完整讀取，其其餘各行會遺失",
       "the file could not be read whole, and its other lines would be lost"}}},
    {P::LinkLoop, {{"链接成环", "連結成環", "a loop of links"}}},
    {P::NotAFolder, {{"不是文件夹", "不是資料夾", "not a folder"}}},
    {P::ContentKept,
     {{"%1；新内容保存在 %2", "%1；新內容保存在 %2", "%1; the new content is kept in %2"}}},
    {P::EarlierKept, {{"%1，原有内容在 %2", "%1，原有內容在 %2", "%1, the earlier content in %2"}}},
};
// kRows takes its length from its own rows, so a phrase added to the enum without a row here, or a
// row left behind after its phrase is gone, stops the build. Only the number is compared: two rows
// that changed places, or one given twice while another is left out, would still pass, so a new
// row has to go where its phrase stands in the enum.
static_assert(std::size(kRows) == static_cast<size_t>(Phrase::kCount));

}  // namespace

// The texts come back with their %1, %2 marks still in them. A mark is bound by its number, not by
// where it stands: NoChannel has %2 before %1 in Chinese and after it in English, so callers give
// the arguments in number order and a translation may move them freely.
const protocol::Texts& PhraseTexts(Phrase phrase) {
  // kCount has no row, as it only measures the table; it must not be passed as a phrase.
  return protocol::TextsIn(kRows, phrase);
}

}  // namespace frequencies
