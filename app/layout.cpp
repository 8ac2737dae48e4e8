// The window's layout as data: name, kind, parent, position and size at 96 dpi, caption, items
// and flags. Controls are created in table order, which is also their tab order.
#include <QFont>
#include <QMenuBar>
#include <QVBoxLayout>

#include "form.hpp"

namespace {

enum class Kind { GroupBox, Label, ComboBox, Button, Edit, UpDown, Memo, Image, TabSheet };
enum Flags : unsigned { kNone = 0, kHidden = 1, kDisabled = 2 };

struct ControlSpec {
  const char* name;
  Kind kind;
  const char* parent;
  int left, top, width, height;  // 0 x 0: the kind's default size
  const char* caption;           // caption, text, or items separated by "|"
  int itemIndex = -1;
  unsigned flags = kNone;
  int maxLength = 0;
  const char* associate = nullptr;  // up-down: its edit; min and max follow
  int min = 0, max = 0;
};

constexpr int kButtonWidth = 75, kButtonHeight = 25, kComboWidth = 81, kComboHeight = 21;
constexpr const char* kRates = "1200bps|2400bps|4800bps|9600bps|19200bps|38400bps";

// clang-format off
const ControlSpec kLayout[] = {
  {"GroupBox1", Kind::GroupBox, "", 8, 5, 177, 185, "串口设置"},
  {"Label1", Kind::Label, "GroupBox1", 16, 32, 0, 0, "串   口："},
  {"Label2", Kind::Label, "GroupBox1", 14, 56, 0, 0, "波特率："},
  {"Label3", Kind::Label, "GroupBox1", 14, 80, 0, 0, "数据位："},
  {"Label4", Kind::Label, "GroupBox1", 14, 104, 0, 0, "校验位："},
  {"Label5", Kind::Label, "GroupBox1", 14, 128, 0, 0, "停止位："},
  {"ComboBox1", Kind::ComboBox, "GroupBox1", 72, 24, 0, 0, ""},
  {"ComboBox2", Kind::ComboBox, "GroupBox1", 72, 48, 0, 0, "1200|2400|4800|9600|19200|38400", 3},
  {"ComboBox3", Kind::ComboBox, "GroupBox1", 72, 72, 0, 0, "7|8|9", 1},
  {"ComboBox4", Kind::ComboBox, "GroupBox1", 72, 96, 0, 0, "None|Odd|Even", 0},
  {"ComboBox5", Kind::ComboBox, "GroupBox1", 72, 120, 0, 0, "1|2", 0},
  {"Button1", Kind::Button, "GroupBox1", 64, 152, 0, 0, "打开"},

  {"TabSheet1", Kind::TabSheet, "PageControl1", 0, 0, 0, 0, "参数设置"},
  {"TabSheet2", Kind::TabSheet, "PageControl1", 0, 0, 0, 0, "频点设置"},
  {"TabSheet3", Kind::TabSheet, "PageControl1", 0, 0, 0, 0, "出厂设置"},

  {"GroupBox2", Kind::GroupBox, "TabSheet1", 16, 8, 457, 65, "串口速率"},
  {"ComboBox6", Kind::ComboBox, "GroupBox2", 96, 29, 105, 21, kRates},
  {"Button3", Kind::Button, "GroupBox2", 16, 25, 0, 0, "读取", -1, kHidden},
  {"Button4", Kind::Button, "GroupBox2", 352, 25, 0, 0, "设置"},
  {"ComboBox8", Kind::ComboBox, "GroupBox2", 232, 28, 105, 21, "None|Odd|Even"},
  {"GroupBox3", Kind::GroupBox, "TabSheet1", 16, 72, 457, 65, "空中速率"},
  {"ComboBox7", Kind::ComboBox, "GroupBox3", 184, 28, 137, 21, kRates},
  {"Button5", Kind::Button, "GroupBox3", 72, 24, 0, 0, "读取"},
  {"Button6", Kind::Button, "GroupBox3", 352, 24, 0, 0, "设置"},
  {"GroupBox4", Kind::GroupBox, "TabSheet1", 16, 136, 457, 65, "工作信道"},
  {"Button7", Kind::Button, "GroupBox4", 72, 25, 0, 0, "读取"},
  {"Button8", Kind::Button, "GroupBox4", 352, 25, 0, 0, "设置"},
  {"Edit1", Kind::Edit, "GroupBox4", 184, 25, 121, 21, "1"},
  {"UpDown1", Kind::UpDown, "GroupBox4", 305, 25, 16, 21, "", -1, kNone, 0, "Edit1", 1, 255},
  {"GroupBox8", Kind::GroupBox, "TabSheet1", 16, 264, 457, 89, "工作模式"},
  {"Button11", Kind::Button, "GroupBox8", 8, 9, 0, 0, "读取", -1, kHidden},
  {"Button12", Kind::Button, "GroupBox8", 352, 17, 0, 0, "设置"},
  {"ComboBox9", Kind::ComboBox, "GroupBox8", 184, 23, 137, 21, "主模式|从模式"},
  {"Label42", Kind::Label, "GroupBox8", 112, 58, 0, 0, "帧头：", -1, kHidden},
  {"Edit3", Kind::Edit, "GroupBox8", 184, 53, 97, 21, "", -1, kHidden | kDisabled, 2},
  {"Label43", Kind::Label, "GroupBox8", 288, 59, 0, 0, "（HEX）", -1, kHidden},
  {"Button25", Kind::Button, "GroupBox8", 352, 52, 0, 0, "设置", -1, kHidden | kDisabled},
  {"GroupBox12", Kind::GroupBox, "TabSheet1", 16, 200, 457, 65, "功率等级"},
  {"Button23", Kind::Button, "GroupBox12", 72, 25, 0, 0, "读取"},
  {"Button24", Kind::Button, "GroupBox12", 352, 25, 0, 0, "设置"},
  {"ComboBox10", Kind::ComboBox, "GroupBox12", 184, 28, 137, 21, "0DB|5DB|10DB|15DB"},
  {"GroupBox15", Kind::GroupBox, "TabSheet1", 16, 352, 457, 65, "空中改信道"},
  {"Button28", Kind::Button, "GroupBox15", 72, 25, 0, 0, "发送", -1, kHidden},
  {"Button29", Kind::Button, "GroupBox15", 352, 25, 0, 0, "发送"},
  {"Edit5", Kind::Edit, "GroupBox15", 184, 25, 121, 21, "1"},
  {"UpDown3", Kind::UpDown, "GroupBox15", 305, 25, 16, 21, "", -1, kNone, 0, "Edit5", 1, 32},

  {"GroupBox5", Kind::GroupBox, "TabSheet2", 8, 0, 233, 449, "1-16频点设置（单位：MHZ）"},
  {"GroupBox6", Kind::GroupBox, "TabSheet2", 256, 0, 233, 449, "17-32频点设置（单位：MHZ）"},

  {"GroupBox7", Kind::GroupBox, "TabSheet3", 8, 8, 481, 105, "测试模式"},
  {"Button9", Kind::Button, "GroupBox7", 40, 24, 0, 0, "载波测试"},
  {"Button10", Kind::Button, "GroupBox7", 168, 24, 0, 0, "01码测试"},
  {"Button17", Kind::Button, "GroupBox7", 40, 64, 0, 0, "接收测试"},
  {"Button18", Kind::Button, "GroupBox7", 352, 32, 75, 41, "停止测试"},
  {"Edit2", Kind::Edit, "GroupBox7", 168, 67, 81, 21, "", -1, kHidden},
  {"GroupBox9", Kind::GroupBox, "TabSheet3", 8, 120, 481, 161, "频率调整"},
  {"GroupBox10", Kind::GroupBox, "GroupBox9", 112, 16, 249, 65, "0.1KHZ步进调整"},
  {"Button19", Kind::Button, "GroupBox10", 24, 24, 0, 0, "增加"},
  {"Button20", Kind::Button, "GroupBox10", 144, 24, 0, 0, "减少"},
  {"GroupBox11", Kind::GroupBox, "GroupBox9", 112, 88, 249, 65, "1KHZ步进调整"},
  {"Button21", Kind::Button, "GroupBox11", 24, 24, 0, 0, "增加"},
  {"Button22", Kind::Button, "GroupBox11", 144, 24, 0, 0, "减少"},
  {"GroupBox14", Kind::GroupBox, "TabSheet3", 8, 288, 481, 65, "工作信道"},
  {"Button26", Kind::Button, "GroupBox14", 72, 25, 0, 0, "读取"},
  {"Button27", Kind::Button, "GroupBox14", 352, 25, 0, 0, "设置"},
  {"Edit4", Kind::Edit, "GroupBox14", 184, 25, 121, 21, "1"},
  {"UpDown2", Kind::UpDown, "GroupBox14", 305, 25, 16, 21, "", -1, kNone, 0, "Edit4", 1, 255},

  {"GroupBox13", Kind::GroupBox, "", 8, 210, 177, 271, "检测电台"},
  {"Button2", Kind::Button, "GroupBox13", 48, 24, 75, 49, "检测电台"},
  {"Memo1", Kind::Memo, "GroupBox13", 8, 80, 161, 185, "", -1, kNone, 5000},
  {"Image1", Kind::Image, "", 6, -72, 689, 73, "", -1, kHidden},
};
// clang-format on

// The two frequency groups: per channel a row label, a TX and an RX edit; then the buttons.
struct FrequencyGroup {
  const char* group;
  int firstChannel;
  int firstRowLabel;  // Label7 or Label25
  const char* txHeading;
  const char* rxHeading;
  const char* readButton;
  const char* writeButton;
};
constexpr FrequencyGroup kFrequencyGroups[] = {
    {"GroupBox5", 1, 7, "Label6", "Label23", "Button13", "Button14"},
    {"GroupBox6", 17, 25, "Label24", "Label41", "Button15", "Button16"},
};
constexpr int kRowPitch = 24;

QStringList Items(const char* text) {
  const QString s = QString::fromUtf8(text);
  return s.isEmpty() ? QStringList() : s.split(QLatin1Char('|'));
}

}  // namespace

void TForm1::BuildLayout() {
  auto* client = new QWidget(this);
  client->setObjectName("ClientArea");
  client->setFixedSize(701, 485);
  setCentralWidget(client);

  PageControl1 = new PageControl(client);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(191, 6, 505, 477);

  const auto parentOf = [&](const char* name) -> QWidget* {
    if (*name == '\0') return client;
    return client->findChild<QWidget*>(QString::fromLatin1(name));
  };
  const auto place = [](QWidget* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    if (width > 0)
      w->setGeometry(x, y, width, height);
    else
      w->move(x, y);
  };

  std::vector<std::pair<QWidget*, unsigned>> flagged;
  const auto build = [&](const ControlSpec& c) {
    QWidget* parent = parentOf(c.parent);
    QWidget* w = nullptr;
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
      case Kind::GroupBox:
        w = new QGroupBox(caption, parent);
        break;
      case Kind::Label:
        w = new QLabel(caption, parent);
        break;
      case Kind::Image:
        w = new QLabel(parent);
        break;
      case Kind::ComboBox: {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->addItems(Items(c.caption));
        SetItemIndex(box, c.itemIndex);
        w = box;
        break;
      }
      case Kind::Button:
        w = new QPushButton(caption, parent);
        break;
      case Kind::Edit: {
        auto* e = new QLineEdit(caption, parent);
        if (c.maxLength > 0) LimitTypedLength(e, c.maxLength);
        w = e;
        break;
      }
      case Kind::UpDown: {
        auto* edit = parent->findChild<QLineEdit*>(QString::fromLatin1(c.associate));
        w = new UpDown(parent, edit, c.min, c.max, c.min);
        break;
      }
      case Kind::Memo:
        w = new Memo(parent, c.maxLength);
        break;
      case Kind::TabSheet: {
        w = new QWidget();
        w->setObjectName(QString::fromLatin1(c.name));
        PageControl1->addTab(w, caption);
        return;
      }
    }
    const int width = c.width > 0                ? c.width
                      : c.kind == Kind::Button   ? kButtonWidth
                      : c.kind == Kind::ComboBox ? kComboWidth
                                                 : 0;
    const int height = c.height > 0               ? c.height
                       : c.kind == Kind::Button   ? kButtonHeight
                       : c.kind == Kind::ComboBox ? kComboHeight
                                                  : 0;
    if (c.kind == Kind::Label) w->adjustSize();
    place(w, c.name, c.left, c.top, width, height);
    if (c.flags != kNone) flagged.emplace_back(w, c.flags);
  };

  for (const ControlSpec& c : kLayout) {
    build(c);
    // The frequency groups are filled right after they are made, so their tab order is theirs.
    for (const FrequencyGroup& g : kFrequencyGroups) {
      if (std::string_view(c.name) != g.group) continue;
      QWidget* box = parentOf(g.group);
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
        label(QStringLiteral("Label%1").arg(g.firstRowLabel + k), QStringLiteral("%1：").arg(n), 16,
              36 + kRowPitch * k);
      }
      for (const char* side : {"TxEdit", "RxEdit"}) {
        for (int k = 0; k < 16; ++k) {
          auto* e = new QLineEdit(box);
          e->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(side)).arg(g.firstChannel + k));
          LimitTypedLength(e, 9);
          e->setGeometry(side[0] == 'T' ? 48 : 136, 32 + kRowPitch * k, 73, 21);
        }
      }
      auto* read = new QPushButton(QStringLiteral("读取"), box);
      place(read, g.readButton, 32, 418, kButtonWidth, kButtonHeight);
      auto* write = new QPushButton(QStringLiteral("设置"), box);
      place(write, g.writeButton, 136, 418, kButtonWidth, kButtonHeight);
      flagged.emplace_back(write, kHidden);
    }
  }
  for (auto [w, flags] : flagged) {
    if (flags & kHidden) w->setVisible(false);
    if (flags & kDisabled) w->setEnabled(false);
  }

  // The window's focus chain: the serial group, the tab row with its pages, the detection group.
  QWidget::setTabOrder(parentOf("Button1"), PageControl1);

  // Bind the members to the controls by name.
#define RADIOSET_BIND(type, name)                         \
  name = client->findChild<type*>(QStringLiteral(#name)); \
  Q_ASSERT(name != nullptr);
  RADIOSET_CONTROLS(RADIOSET_BIND)
#undef RADIOSET_BIND

  StatusBar1 = new StatusPanels(this, {100, 200, 200, 50});
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setFixedHeight(19);
  setStatusBar(StatusBar1);
}

void TForm1::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  const auto menu = [&](const char* name, const char* caption) {
    QMenu* m = bar->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
  };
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
  N3->setEnabled(false);
  English1->setEnabled(false);
  N4 = menu("N4", "频点参数");
  N5 = item(N4, "N5", "保存配置...");
  N6 = item(N4, "N6", "读取配置...");
  N7 = menu("N7", "关于");
  N8 = item(N7, "N8", "关于...");
}
