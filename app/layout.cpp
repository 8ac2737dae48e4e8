// The window's layout as data: name, kind, parent, position and size at 96 dpi, caption, items
// and flags. Controls are created in table order, which is also their tab order.
#include <QFont>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "form.hpp"
#include "protocol/sequences.hpp"

namespace {

// Builds the window's controls from constant tables, then its menus. BuildLayout walks kLayout
// once, from top to bottom: for each row MakeControl creates the widget inside a parent looked up
// by name, and Place names and positions it, so a parent's row has to stand above its children's.
// The rows of the two frequency groups also set off FillFrequencyGroup, which computes their
// contents from a second table. Hidden and disabled states are gathered in one list and applied
// after the walk. Last, the form's members are bound by object name, so a name in the tables is a
// contract with the rest of the class.
enum class Kind { GroupBox, Label, ComboBox, Button, Edit, UpDown, Memo, Image, TabSheet };
// Bits that a row can combine: kHidden | kDisabled gives 3, and BuildLayout tests each bit by
// itself.
enum Flags : unsigned { kNone = 0, kHidden = 1, kDisabled = 2 };

// One row of the layout; a field left out takes the default below.
struct ControlSpec {
  // Becomes the widget's object name. Later rows find their parent by it and the form's members
  // are bound by it, so it has to be unique within the client area.
  const char* name;
  Kind kind;
  const char* parent = "";                       // "": the client area
  int left = 0, top = 0, width = 0, height = 0;  // 0 x 0: the kind's default size
  const char* caption = "";                      // caption, text, or items separated by "|"
  // Read for combo boxes only. A row that leaves it out hands -1 to SetItemIndex.
  int itemIndex = -1;
  unsigned flags = kNone;
  // An edit applies it only when it is above 0; a memo receives the number as it stands.
  int maxLength = 0;
  const char* associate = nullptr;  // up-down: its edit; min and max follow
  int min = 0, max = 0;
};

// Defaults that BuildRow uses when a row gives no size. The frequency groups' buttons use the
// button pair directly.
constexpr int kButtonWidth = 75, kButtonHeight = 25, kComboWidth = 81, kComboHeight = 21;
// Items of a selector whose texts or numbers the protocol's tables hold: "a|b|c", each with a unit
// if given ("1200bps|2400bps").
template <class T, size_t N>
std::string ItemsOf(const std::array<T, N>& values, std::string_view unit = {}) {
  // The separator goes in front of an item once the string holds something, so the list neither
  // starts nor ends with "|".
  std::string items;
  for (const T& v : values) {
    // The choice is made per element type when the template is instantiated: std::to_string takes
    // no text, and std::string cannot be built from a number the way it can from a text. Only the
    // branch that fits the type is compiled.
    if constexpr (std::is_arithmetic_v<T>)
      items += (items.empty() ? "" : "|") + std::to_string(v) + std::string(unit);
    else
      items += (items.empty() ? "" : "|") + std::string(v) + std::string(unit);
  }
  return items;
}
// These strings must stay above kLayout. Its rows keep the c_str() pointers, and objects in one
// source file are initialized in the order they are written, so a string placed below the table
// would be read before it exists. They are const and live as long as the program, which keeps the
// pointers valid.
const std::string kParityItems = ItemsOf(protocol::kParityTexts);
const std::string kPowerItems = ItemsOf(protocol::kPowerTexts);
const std::string kRateItems = ItemsOf(protocol::kRateValues);
// The same rates in the same order as kRateItems, so one index means the same rate in both lists.
const std::string kRateItemsWithUnit = ItemsOf(protocol::kRateValues, "bps");
const std::string kDataBitItems = ItemsOf(protocol::kDataBits);
const std::string kStopBitItems = ItemsOf(protocol::kStopBits);

// clang-format off
const ControlSpec kLayout[] = {
  {.name = "GroupBox1", .kind = Kind::GroupBox, .left = 8, .top = 5, .width = 177, .height = 185, .caption = "串口设置"},
  {.name = "Label1", .kind = Kind::Label, .parent = "GroupBox1", .left = 16, .top = 32, .caption = "串   口："},
  {.name = "Label2", .kind = Kind::Label, .parent = "GroupBox1", .left = 14, .top = 56, .caption = "波特率："},
  {.name = "Label3", .kind = Kind::Label, .parent = "GroupBox1", .left = 14, .top = 80, .caption = "数据位："},
  {.name = "Label4", .kind = Kind::Label, .parent = "GroupBox1", .left = 14, .top = 104, .caption = "校验位："},
  {.name = "Label5", .kind = Kind::Label, .parent = "GroupBox1", .left = 14, .top = 128, .caption = "停止位："},
  {.name = "ComboBox1", .kind = Kind::ComboBox, .parent = "GroupBox1", .left = 72, .top = 24},
  {.name = "ComboBox2", .kind = Kind::ComboBox, .parent = "GroupBox1", .left = 72, .top = 48, .caption = kRateItems.c_str(), .itemIndex = 3},
  {.name = "ComboBox3", .kind = Kind::ComboBox, .parent = "GroupBox1", .left = 72, .top = 72, .caption = kDataBitItems.c_str(), .itemIndex = 1},
  {.name = "ComboBox4", .kind = Kind::ComboBox, .parent = "GroupBox1", .left = 72, .top = 96, .caption = kParityItems.c_str(), .itemIndex = 0},
  {.name = "ComboBox5", .kind = Kind::ComboBox, .parent = "GroupBox1", .left = 72, .top = 120, .caption = kStopBitItems.c_str(), .itemIndex = 0},
  {.name = "Button1", .kind = Kind::Button, .parent = "GroupBox1", .left = 64, .top = 152, .caption = "打开"},

  {.name = "TabSheet1", .kind = Kind::TabSheet, .parent = "PageControl1", .caption = "参数设置"},
  {.name = "TabSheet2", .kind = Kind::TabSheet, .parent = "PageControl1", .caption = "频点设置"},
  {.name = "TabSheet3", .kind = Kind::TabSheet, .parent = "PageControl1", .caption = "出厂设置"},

  {.name = "GroupBox2", .kind = Kind::GroupBox, .parent = "TabSheet1", .left = 16, .top = 8, .width = 457, .height = 65, .caption = "串口速率"},
  {.name = "ComboBox6", .kind = Kind::ComboBox, .parent = "GroupBox2", .left = 96, .top = 29, .width = 105, .height = 21, .caption = kRateItemsWithUnit.c_str()},
  {.name = "Button3", .kind = Kind::Button, .parent = "GroupBox2", .left = 16, .top = 25, .caption = "读取", .flags = kHidden},
  {.name = "Button4", .kind = Kind::Button, .parent = "GroupBox2", .left = 352, .top = 25, .caption = "设置"},
  {.name = "ComboBox8", .kind = Kind::ComboBox, .parent = "GroupBox2", .left = 232, .top = 28, .width = 105, .height = 21, .caption = kParityItems.c_str()},
  {.name = "GroupBox3", .kind = Kind::GroupBox, .parent = "TabSheet1", .left = 16, .top = 72, .width = 457, .height = 65, .caption = "空中速率"},
  {.name = "ComboBox7", .kind = Kind::ComboBox, .parent = "GroupBox3", .left = 184, .top = 28, .width = 137, .height = 21, .caption = kRateItemsWithUnit.c_str()},
  {.name = "Button5", .kind = Kind::Button, .parent = "GroupBox3", .left = 72, .top = 24, .caption = "读取"},
  {.name = "Button6", .kind = Kind::Button, .parent = "GroupBox3", .left = 352, .top = 24, .caption = "设置"},
  {.name = "GroupBox4", .kind = Kind::GroupBox, .parent = "TabSheet1", .left = 16, .top = 136, .width = 457, .height = 65, .caption = "工作信道"},
  {.name = "Button7", .kind = Kind::Button, .parent = "GroupBox4", .left = 72, .top = 25, .caption = "读取"},
  {.name = "Button8", .kind = Kind::Button, .parent = "GroupBox4", .left = 352, .top = 25, .caption = "设置"},
  {.name = "Edit1", .kind = Kind::Edit, .parent = "GroupBox4", .left = 184, .top = 25, .width = 121, .height = 21, .caption = "1"},
  {.name = "UpDown1", .kind = Kind::UpDown, .parent = "GroupBox4", .left = 305, .top = 25, .width = 16, .height = 21, .associate = "Edit1", .min = 1, .max = 255},
  {.name = "GroupBox8", .kind = Kind::GroupBox, .parent = "TabSheet1", .left = 16, .top = 264, .width = 457, .height = 89, .caption = "工作模式"},
  {.name = "Button11", .kind = Kind::Button, .parent = "GroupBox8", .left = 8, .top = 9, .caption = "读取", .flags = kHidden},
  {.name = "Button12", .kind = Kind::Button, .parent = "GroupBox8", .left = 352, .top = 17, .caption = "设置"},
  {.name = "ComboBox9", .kind = Kind::ComboBox, .parent = "GroupBox8", .left = 184, .top = 23, .width = 137, .height = 21, .caption = "主模式|从模式"},
  {.name = "Label42", .kind = Kind::Label, .parent = "GroupBox8", .left = 112, .top = 58, .caption = "帧头：", .flags = kHidden},
  {.name = "Edit3", .kind = Kind::Edit, .parent = "GroupBox8", .left = 184, .top = 53, .width = 97, .height = 21, .flags = kHidden | kDisabled, .maxLength = 2},
  {.name = "Label43", .kind = Kind::Label, .parent = "GroupBox8", .left = 288, .top = 59, .caption = "（HEX）", .flags = kHidden},
  {.name = "Button25", .kind = Kind::Button, .parent = "GroupBox8", .left = 352, .top = 52, .caption = "设置", .flags = kHidden | kDisabled},
  {.name = "GroupBox12", .kind = Kind::GroupBox, .parent = "TabSheet1", .left = 16, .top = 200, .width = 457, .height = 65, .caption = "功率等级"},
  {.name = "Button23", .kind = Kind::Button, .parent = "GroupBox12", .left = 72, .top = 25, .caption = "读取"},
  {.name = "Button24", .kind = Kind::Button, .parent = "GroupBox12", .left = 352, .top = 25, .caption = "设置"},
  {.name = "ComboBox10", .kind = Kind::ComboBox, .parent = "GroupBox12", .left = 184, .top = 28, .width = 137, .height = 21, .caption = kPowerItems.c_str()},
  {.name = "GroupBox15", .kind = Kind::GroupBox, .parent = "TabSheet1", .left = 16, .top = 352, .width = 457, .height = 65, .caption = "空中改信道"},
  {.name = "Button28", .kind = Kind::Button, .parent = "GroupBox15", .left = 72, .top = 25, .caption = "发送", .flags = kHidden},
  {.name = "Button29", .kind = Kind::Button, .parent = "GroupBox15", .left = 352, .top = 25, .caption = "发送"},
  {.name = "Edit5", .kind = Kind::Edit, .parent = "GroupBox15", .left = 184, .top = 25, .width = 121, .height = 21, .caption = "1"},
  {.name = "UpDown3", .kind = Kind::UpDown, .parent = "GroupBox15", .left = 305, .top = 25, .width = 16, .height = 21, .associate = "Edit5", .min = 1, .max = 32},

  {.name = "GroupBox5", .kind = Kind::GroupBox, .parent = "TabSheet2", .left = 8, .width = 233, .height = 449, .caption = "1-16频点设置（单位：MHZ）"},
  {.name = "GroupBox6", .kind = Kind::GroupBox, .parent = "TabSheet2", .left = 256, .width = 233, .height = 449, .caption = "17-32频点设置（单位：MHZ）"},

  {.name = "GroupBox7", .kind = Kind::GroupBox, .parent = "TabSheet3", .left = 8, .top = 8, .width = 481, .height = 105, .caption = "测试模式"},
  {.name = "Button9", .kind = Kind::Button, .parent = "GroupBox7", .left = 40, .top = 24, .caption = "载波测试"},
  {.name = "Button10", .kind = Kind::Button, .parent = "GroupBox7", .left = 168, .top = 24, .caption = "01码测试"},
  {.name = "Button17", .kind = Kind::Button, .parent = "GroupBox7", .left = 40, .top = 64, .caption = "接收测试"},
  {.name = "Button18", .kind = Kind::Button, .parent = "GroupBox7", .left = 352, .top = 32, .width = 75, .height = 41, .caption = "停止测试"},
  {.name = "Edit2", .kind = Kind::Edit, .parent = "GroupBox7", .left = 168, .top = 67, .width = 81, .height = 21, .flags = kHidden},
  {.name = "GroupBox9", .kind = Kind::GroupBox, .parent = "TabSheet3", .left = 8, .top = 120, .width = 481, .height = 161, .caption = "频率调整"},
  {.name = "GroupBox10", .kind = Kind::GroupBox, .parent = "GroupBox9", .left = 112, .top = 16, .width = 249, .height = 65, .caption = "0.1KHZ步进调整"},
  {.name = "Button19", .kind = Kind::Button, .parent = "GroupBox10", .left = 24, .top = 24, .caption = "增加"},
  {.name = "Button20", .kind = Kind::Button, .parent = "GroupBox10", .left = 144, .top = 24, .caption = "减少"},
  {.name = "GroupBox11", .kind = Kind::GroupBox, .parent = "GroupBox9", .left = 112, .top = 88, .width = 249, .height = 65, .caption = "1KHZ步进调整"},
  {.name = "Button21", .kind = Kind::Button, .parent = "GroupBox11", .left = 24, .top = 24, .caption = "增加"},
  {.name = "Button22", .kind = Kind::Button, .parent = "GroupBox11", .left = 144, .top = 24, .caption = "减少"},
  {.name = "GroupBox14", .kind = Kind::GroupBox, .parent = "TabSheet3", .left = 8, .top = 288, .width = 481, .height = 65, .caption = "工作信道"},
  {.name = "Button26", .kind = Kind::Button, .parent = "GroupBox14", .left = 72, .top = 25, .caption = "读取"},
  {.name = "Button27", .kind = Kind::Button, .parent = "GroupBox14", .left = 352, .top = 25, .caption = "设置"},
  {.name = "Edit4", .kind = Kind::Edit, .parent = "GroupBox14", .left = 184, .top = 25, .width = 121, .height = 21, .caption = "1"},
  {.name = "UpDown2", .kind = Kind::UpDown, .parent = "GroupBox14", .left = 305, .top = 25, .width = 16, .height = 21, .associate = "Edit4", .min = 1, .max = 255},

  {.name = "GroupBox13", .kind = Kind::GroupBox, .left = 8, .top = 210, .width = 177, .height = 271, .caption = "检测电台"},
  {.name = "Button2", .kind = Kind::Button, .parent = "GroupBox13", .left = 48, .top = 24, .width = 75, .height = 49, .caption = "检测电台"},
  {.name = "Memo1", .kind = Kind::Memo, .parent = "GroupBox13", .left = 8, .top = 80, .width = 161, .height = 185, .maxLength = 5000},
  {.name = "Image1", .kind = Kind::Image, .left = 6, .top = -72, .width = 689, .height = 73, .flags = kHidden},
};
// clang-format on

// The two frequency groups: per channel a row label, a TX and an RX edit; then the buttons.
struct FrequencyGroup {
  // Name of the kLayout row whose group box is filled. The filling starts as soon as that row has
  // been built.
  const char* group;
  // Row k, from 0 to 15, belongs to channel firstChannel + k, which gives channels 1 to 16 and 17
  // to 32. The same number ends the names of the row's edits.
  int firstChannel;
  int firstRowLabel;  // Label7 or Label25
  // The headings' object names, not their texts; the texts are the same for both groups.
  const char* txHeading;
  const char* rxHeading;
  const char* readButton;
  const char* writeButton;
};
// The label numbers interlock: the first group uses Label6, Label7 to Label22 for its rows and
// Label23; the second uses Label24, Label25 to Label40 and Label41. Label42 is already a row of
// kLayout, so another group would need numbers outside this run.
constexpr FrequencyGroup kFrequencyGroups[] = {
    {"GroupBox5", 1, 7, "Label6", "Label23", "Button13", "Button14"},
    {"GroupBox6", 17, 25, "Label24", "Label41", "Button15", "Button16"},
};
// Distance from one channel row to the next. The edits are 21 high, which leaves 3 pixels between
// them.
constexpr int kRowPitch = 24;

// Splits a caption into combo box items. Splitting an empty string would give one empty item, so
// an empty caption gets an empty list instead; ComboBox1 starts without items this way.
QStringList Items(const char* text) {
  const QString s = QString::fromUtf8(text);
  return s.isEmpty() ? QStringList() : s.split(QLatin1Char('|'));
}

}  // namespace

namespace {

using Flagged = std::vector<std::pair<QWidget*, unsigned>>;

// The width alone decides whether a size is set. With a width of 0 the widget is only moved and
// keeps the size it has, as a label does after adjustSize. Coordinates count from the parent's top
// left corner.
void Place(QWidget* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(QString::fromLatin1(name));
  if (width > 0)
    w->setGeometry(x, y, width, height);
  else
    w->move(x, y);
}

// The control of a row, made in its parent (a tab sheet goes into the page control instead).
QWidget* MakeControl(const ControlSpec& c, QWidget* parent, QTabWidget* pages) {
  // What the caption means depends on the kind: a title, a text, a tab's label, or a combo box's
  // items, which are split from the raw string further down.
  const QString caption = QString::fromUtf8(c.caption);
  switch (c.kind) {
    case Kind::GroupBox:
      return new FrameBox(caption, parent);
    case Kind::Label: {
      auto* label = new QLabel(caption, parent);
      // Label rows give no size, so Place only moves them. Without this call a label would keep a
      // new widget's default size instead of fitting its text.
      label->adjustSize();
      return label;
    }
    // The label gets no text and no picture here, and the row's caption is not used.
    case Kind::Image:
      return new QLabel(parent);
    case Kind::ComboBox: {
      auto* box = new QComboBox(parent);
      // Editable with a line edit of its own: setEditable would also build the drop-down list
      // now, which the combo box builds when it first drops down.
      box->setLineEdit(new QLineEdit(box));
      // Enter in the edit field would otherwise add the typed text to the list, and positions in
      // it would no longer match the protocol's tables.
      box->setInsertPolicy(QComboBox::NoInsert);
      // Has to follow setLineEdit, which installs a completer of its own. With that one left in
      // place, typing would be completed to an item's text.
      box->setCompleter(nullptr);
      // Items come before the index: a combo box that was empty selects its first item when items
      // are added, and SetItemIndex then puts the row's own choice in its place.
      box->addItems(Items(c.caption));
      SetItemIndex(box, c.itemIndex);
      return box;
    }
    case Kind::Button:
      return new QPushButton(caption, parent);
    case Kind::Edit: {
      auto* e = new QLineEdit(caption, parent);
      // The limit is set after the initial text. Edit3, for example, takes 2; rows without a
      // maxLength skip the call.
      if (c.maxLength > 0) LimitTypedLength(e, c.maxLength);
      return e;
    }
    case Kind::UpDown: {
      // The edit is looked up inside the up-down's own parent, so its row must have the same
      // parent and come first. In the other order findChild would return null.
      auto* edit = parent->findChild<QLineEdit*>(QString::fromLatin1(c.associate));
      // The row's min is passed twice, as the lower bound and as the last argument: UpDown1 passes
      // 1, 255 and 1.
      return new UpDown(parent, edit, c.min, c.max, c.min);
    }
    case Kind::Memo:
      return new Memo(parent, c.maxLength);
    case Kind::TabSheet: {
      // Made without a parent because addTab takes the sheet over. It still ends up below the
      // client area, so later rows find it by name as their parent.
      auto* sheet = new QWidget();
      pages->addTab(sheet, caption);
      return sheet;
    }
  }
  // Each Kind has a case above that returns. A new kind needs one too, since BuildRow uses the
  // result without testing it for null.
  return nullptr;
}

// A row's control at its place: a size left out is its kind's default.
void BuildRow(const ControlSpec& c, QWidget* parent, QTabWidget* pages, Flagged& flagged) {
  QWidget* w = MakeControl(c, parent, pages);
  // The page control sets a sheet's geometry, so the row only gives the name. Returning here also
  // means that a tab sheet's position, size and flags have no effect.
  if (c.kind == Kind::TabSheet) {
    w->setObjectName(QString::fromLatin1(c.name));
    return;
  }
  // A given width wins, then the kind's default, then 0, which tells Place to move only. Button1
  // gets 75, ComboBox6 keeps its own 105, and Label1 gets 0.
  const int width = c.width > 0                ? c.width
                    : c.kind == Kind::Button   ? kButtonWidth
                    : c.kind == Kind::ComboBox ? kComboWidth
                                               : 0;
  // Chosen apart from the width. A kind without defaults, such as an edit or a group box, has to
  // give both numbers: a width alone would lead to a height of 0.
  const int height = c.height > 0               ? c.height
                     : c.kind == Kind::Button   ? kButtonHeight
                     : c.kind == Kind::ComboBox ? kComboHeight
                                                : 0;
  Place(w, c.name, c.left, c.top, width, height);
  // Only noted here; BuildLayout applies the flags once the whole table has been built.
  if (c.flags != kNone) flagged.emplace_back(w, c.flags);
}

// A frequency group's headings, 16 row labels, 16 TX and 16 RX edits, and its two buttons.
void FillFrequencyGroup(QWidget* box, const FrequencyGroup& g, Flagged& flagged) {
  // Makes a label sized to its text. It is moved rather than given a geometry, so texts of
  // different lengths keep their own widths.
  const auto label = [&](const QString& name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, box);
    l->setObjectName(name);
    l->adjustSize();
    l->move(x, y);
  };
  label(QString::fromLatin1(g.txHeading), QStringLiteral("发送频点"), 56, 16);
  label(QString::fromLatin1(g.rxHeading), QStringLiteral("接收频点"), 136, 16);
  for (int k = 0; k < 16; ++k) {
    const int n = g.firstChannel + k;
    // For the second group, k = 0 gives Label25 with the text for channel 17 at y = 36. That is 4
    // pixels below the top of the edits beside it, to bring the text level with theirs.
    label(QStringLiteral("Label%1").arg(g.firstRowLabel + k), QStringLiteral("%1：").arg(n), 16,
          36 + kRowPitch * k);
  }
  // The whole TX column is created before the RX column. Creation order is tab order, so Tab runs
  // down one column and then down the other, not across the rows.
  for (const char* side : {"TxEdit", "RxEdit"}) {
    for (int k = 0; k < 16; ++k) {
      auto* e = new QLineEdit(box);
      // The channel number makes the name unique across both groups: TxEdit1 to TxEdit16 in the
      // first, TxEdit17 to TxEdit32 in the second, and the same for RxEdit.
      e->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(side)).arg(g.firstChannel + k));
      LimitTypedLength(e, 9);
      // The first letter of the side picks the column: TX covers x 48 to 121, RX starts at 136.
      // The last row, k = 15, starts at 32 + 24 * 15 = 392 and ends at 413, just above the buttons
      // at 418.
      e->setGeometry(side[0] == 'T' ? 48 : 136, 32 + kRowPitch * k, 73, 21);
    }
  }
  // Created after the edits, so both buttons come after the two columns in the tab order.
  auto* read = new QPushButton(QStringLiteral("读取"), box);
  Place(read, g.readButton, 32, 418, kButtonWidth, kButtonHeight);
  auto* write = new QPushButton(QStringLiteral("设置"), box);
  Place(write, g.writeButton, 136, 418, kButtonWidth, kButtonHeight);
  // Only the write button starts hidden. It goes into the same list as the flags from kLayout, so
  // BuildLayout treats both alike.
  flagged.emplace_back(write, kHidden);
}

}  // namespace

// Must run before code that uses the bound controls. Throws std::runtime_error when a control that
// the form expects is absent.
void TForm1::BuildLayout() {
  // Has no parent yet: setWidget below hands it to the scroll area, which setCentralWidget hands
  // to the window.
  auto* client = new QWidget();
  client->setObjectName("ClientArea");
  // The tables' coordinates are absolute within this area, so it must not shrink with the window;
  // a fixed size makes the scroll area scroll instead. The page control ends at 191 + 505 = 696
  // and 6 + 477 = 483, inside it.
  client->setFixedSize(701, 485);
  // On a screen smaller than the window (a small laptop, a large scale) the page area scrolls
  // instead of running off the screen; where the window fits, no scroll bar shows.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ClientScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // focus goes to the controls, as before
  scroll->setWidget(client);
  setCentralWidget(scroll);

  // Needed before the walk, because tab sheet rows are added to it. That also puts it ahead of the
  // serial group in creation order, which the setTabOrder call further down corrects.
  PageControl1 = new PageControl(client);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(191, 6, 505, 477);

  // Searches the widgets built so far, at any depth; an empty name stands for the client area
  // itself. A name whose row has not been built yet gives null.
  const auto parentOf = [&](const char* name) -> QWidget* {
    if (*name == '\0') return client;
    return client->findChild<QWidget*>(QString::fromLatin1(name));
  };
  Flagged flagged;
  for (const ControlSpec& c : kLayout) {
    BuildRow(c, parentOf(c.parent), PageControl1, flagged);
    // The frequency groups are filled right after they are made, so their tab order is theirs.
    for (const FrequencyGroup& g : kFrequencyGroups) {
      // string_view compares the characters, where == on the two pointers would compare addresses.
      // The box can already be found by name, since BuildRow has just named it.
      if (std::string_view(c.name) == g.group) FillFrequencyGroup(parentOf(g.group), g, flagged);
    }
  }
  for (auto [w, flags] : flagged) {
    // An explicit hide outlasts the showing of the parent; without it these controls would appear
    // together with the window.
    if (flags & kHidden) w->setVisible(false);
    if (flags & kDisabled) w->setEnabled(false);
  }

  // The window's focus chain: the serial group, the tab row with its pages, the detection group.
  QWidget::setTabOrder(parentOf("Button1"), PageControl1);

  // Bind the members to the controls by name; a control the table lacks is a start-up error in
  // every build, not a null pointer later.
#define RADIOSET_BIND(type, name)                                                \
  name = client->findChild<type*>(QStringLiteral(#name));                        \
  if (name == nullptr) {                                                         \
    throw std::runtime_error("the layout has no control " #name " (" #type ")"); \
  }
  // Expands the macro once for each type and name in the form's list. A control with the right
  // name but another type counts as absent too. Hidden controls are found like the others, but
  // only those below the client area, so the status bar and the menus are assigned directly.
  RADIOSET_CONTROLS(RADIOSET_BIND)
#undef RADIOSET_BIND

  StatusBar1 = new StatusPanels(this, {100, 200, 200, 50});
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setFixedHeight(19);
  // The window takes ownership and keeps the bar below the scroll area, so it does not scroll away
  // with the controls.
  setStatusBar(StatusBar1);
}

// Creates the menus and keeps their actions in members; no action is connected to a handler here.
// Menus and items appear in the order of these calls.
void TForm1::BuildMenu() {
  // The main window creates its menu bar on the first call.
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  const auto menu = [&](const char* name, const char* caption) {
    QMenu* m = bar->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    // The menu and the action that stands for it in the bar are separate objects. Both get the
    // name, so a search for either type finds it.
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
  };
  // The new action belongs to the menu, so the members that hold these pointers do not own them.
  const auto item = [](QMenu* m, const char* name, const char* caption) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  N1 = menu("N1", "语言");
  N2 = item(N1, "N2", "简体中文");
  N3 = item(N1, "N3", "繁體中文");
  English1 = item(N1, "English1", "English");
  CheckLanguageItem(N2);
  // Only Simplified Chinese can be picked right after this method; the other two languages start
  // disabled.
  N3->setEnabled(false);
  English1->setEnabled(false);
  N4 = menu("N4", "频点参数");
  N5 = item(N4, "N5", "保存配置...");
  N6 = item(N4, "N6", "读取配置...");
  N7 = menu("N7", "关于");
  N8 = item(N7, "N8", "关于...");
  ToolsMenu = menu("ToolsMenu", "工具");
  TrafficTraceItem = item(ToolsMenu, "TrafficTraceItem", "通信记录…");
  NetworkPortsItem = item(ToolsMenu, "NetworkPortsItem", "网络端口…");
  // Sets the two radio profile items apart from the trace and network port items.
  ToolsMenu->addSeparator();
  SaveProfileItem = item(ToolsMenu, "SaveProfileItem", "保存电台配置…");
  WriteProfileItem = item(ToolsMenu, "WriteProfileItem", "写入电台配置…");
}
