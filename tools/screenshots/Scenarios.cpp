/*
 * Collects the scenarios into one list; each has a name, a description and a function that fills a
 * stage's window when run. The screens composed here go into a NavStack, which is handed to the
 * PresentationHost that hostIn() lays into the window. Dialog scenarios call listBehind() first
 * and then open their dialog over it. The other groups are appended by their own functions, and
 * scenarios() builds the whole list once, on first use. presentInNavigation() is the shared way to
 * show a list controller with its appearance calls made.
 */
#include "Scenarios.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <memory>

#include "ui/controls/BaseCell.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "ui/controls/ScrollInsideScrollView.h"
#include "ui/controls/TickerLabel.h"
#include "ui/dialogs/ActionSheet.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/NavStack.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"

namespace shots {

// Both texts are read as UTF-8, so Japanese and signs such as the dash or ellipsis come through
// whole. Texts with a %1 are filled in by the caller after the language is chosen, so both
// versions need the placeholder.
QString Stage::text(const char* english, const char* japaneseText) const {
  return QString::fromUtf8(japanese ? japaneseText : english);
}

// The stage is not used: the switch belongs to the shell and not to one window, so it is not
// undone when the stage goes.
void wideLayout(Stage&) { shell::setPad(true); }

namespace {

// A sample library: artists by initial, with a section index.
class SampleArtists final : public ui::TableDataSource {
 public:
  // Both languages give four sections of 3, 4, 3 and 2 rows, so a table has the same shape in
  // either picture and differs only in its text.
  explicit SampleArtists(bool japanese) : japanese_(japanese) {
    if (japanese) {
      sections_ = {{"あ", {"あおぞら楽団", "朝霧トリオ", "天野しずく"}},
                   {"か", {"川辺の四重奏団（新録音）", "霧島ゆかり", "九条アンサンブル", "小春日和"}},
                   {"さ", {"佐倉みなと", "汐見ハルカ", "すずかけ合唱団"}},
                   {"た", {"高瀬ミオ", "月見坂カルテット"}}};
    } else {
      sections_ = {{"A", {"Alder Street Band", "Amara Quinn", "Ashgrove"}},
                   {"B", {"Basalt Chamber Choir", "Bellmoor Trio", "Brisa", "Bram Oaks"}},
                   {"C", {"Cedar & Flint", "Clara Venn, Northgate Philharmonic", "Cobalt"}},
                   {"D", {"Dunmore", "Nocturnes for Piano, Book I (Complete) – Remastered 2024"}}};
    }
  }
  int numberOfSections() const override { return int(sections_.size()); }
  int numberOfRows(int s) const override { return int(sections_[s].second.size()); }
  // The path is used as an index without a check, so it must lie within numberOfSections() and
  // numberOfRows().
  QVariant cellData(ui::IndexPath p) const override {
    QVariantMap map;
    map["title"] = sections_[p.section].second[p.row];
    // The counts are derived from the row alone: row 0 shows 1 album and 11 songs, row 3 shows 4
    // albums and 44 songs.
    const int albums = p.row + 1, songs = albums * 11;
    // English drops the plural s for a single album. Songs need no such case, since the smallest
    // count is 11; the Japanese text has no plural form.
    map["subtitle"] = japanese_ ? QStringLiteral("アルバム %1 枚 · %2 曲").arg(albums).arg(songs)
                                : QStringLiteral("%1 album%2 · %3 songs").arg(albums).arg(albums == 1 ? "" : "s").arg(songs);
    return map;
  }
  // Must be the name under which tableScreen() registers its renderer, as the two are matched by
  // this string.
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("two-line"); }
  int headerHeight(int) const override { return 28; }
  QString headerTitle(int s) const override { return sections_[s].first; }
  // One title for each section plus a closing "#", so four sections give five titles. The last one
  // has no section behind it, and an index into this list can therefore be one past the last
  // section.
  QStringList sectionIndexTitles() const override {
    QStringList titles;
    for (auto& s : sections_) titles << s.first;
    titles << QStringLiteral("#");
    return titles;
  }
  // The path is ignored, so the same single action is offered on whichever row is asked about.
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override {
    return {{QStringLiteral("Delete"), true}};
  }

 private:
  bool japanese_;
  // Each pair holds a section's header and its row titles; the position in the vector is the
  // section number. Filled in the constructor and not changed afterwards, so the counts stay true
  // while a table shows them.
  std::vector<std::pair<QString, QStringList>> sections_;
};

// The screen comes back without a parent. The caller passes it on to a navigation stack, as its
// root or by a push.
ui::Screen* tableScreen(Stage& stage, const QString& title) {
  auto* screen = new ui::Screen;
  screen->navigationItem().title = title;
  auto* source = new SampleArtists(stage.japanese);
  auto* table = new ui::TableView(source, screen);
  // The renderer has to be registered under the same name that SampleArtists::cellKind() returns.
  table->registerRenderer(QStringLiteral("two-line"), std::make_shared<ui::TextCellRenderer>(56));
  // The table gets a bare pointer to the source, so the source's life is tied to the table's. The
  // destroyed signal is sent from QObject's destructor, when TableView's own destructor has
  // already run.
  QObject::connect(table, &QObject::destroyed, [source] { delete source; });
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table);
  return screen;
}

// The window's content: a presentation host filling it.
ui::PresentationHost* hostIn(Stage& stage) {
  // A widget holds only one layout, so hostIn() can be called once per stage, and not together
  // with presentInNavigation(), which also lays out the window.
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* host = new ui::PresentationHost(stage.window);
  layout->addWidget(host);
  // The layout has not placed the host yet at this point. Sizing it by hand lets the content set
  // next start at the window's full size.
  host->resize(stage.window->size());
  return host;
}

// A dimmed list behind dialogs, so the dialog's look is judged over content.
void listBehind(Stage& stage) {
  // Has to run before a dialog is opened, so that the dialog comes out on top of the list.
  auto* stack = new ui::NavStack(tableScreen(stage, stage.text("Artists", "アーティスト")));
  hostIn(stage)->setRoot(stack);
}

// Shared by the three alert scenarios, which differ only in their texts. The cancel button is
// passed apart from the others: no others gives one button, two others give three.
void alert(Stage& stage, const QString& title, const QString& message, const QString& cancel,
           const QStringList& others) {
  listBehind(stage);
  auto alertView = std::make_shared<AlertView>(title, message, nullptr, cancel, others);
  alertView->showInViewController(stage.window);
}

// A model whose items carry a drawn picture and a title, so the grid needs no image files.
class Tiles final : public QStandardItemModel {
 public:
  Tiles(bool japanese, int count, QObject* parent) : QStandardItemModel(parent) {
    // Both arrays hold six titles, and the `% 6` below depends on that: a title added to one must
    // be added to the other and counted there.
    static const char* en[] = {"Quiet Harbour", "Variations for Keyboard (2019)", "Northlight",
                               "Music for Waiting Rooms", "Electric Orchard", "Copper Line"};
    static const char* ja[] = {"夕凪のハーモニー", "はるかな雲", "ＳＴＯＲＩＥＳ", "Ｋ．Ｍ．",
                               "さくら坂", "白い手紙"};
    for (int i = 0; i < count; ++i) {
      // Drawn at the window's pixel ratio: a ratio-1 picture is scaled up, blurred, at ratio 2.
      const qreal ratio = qApp->devicePixelRatio();
      // At ratio 2 this is 224 by 224 real pixels, still shown as 112 by 112.
      QPixmap art(QSize(112, 112) * ratio);
      // Set before painting begins, so that the painter below works in the 112 by 112 units of its
      // rectangle whatever the ratio is.
      art.setDevicePixelRatio(ratio);
      // Each tile's hue is 47 degrees on from the one before, wrapped at 360: tile 0 has hue 0,
      // tile 7 has 329 and tile 8 has 376 - 360 = 16. Neighbours therefore differ clearly in
      // colour.
      art.fill(QColor::fromHsv((i * 47) % 360, 90, 200));
      QPainter p(&art);
      p.setPen(Qt::white);
      p.setFont(ui::Fonts::bold(28));
      p.drawText(QRect(0, 0, 112, 112), Qt::AlignCenter, QString::number(i + 1));
      // Painting is finished before the pixmap is copied into the icon; a pixmap should not be
      // copied while a painter is still active on it.
      p.end();
      // Titles start again after six, so the tile numbered 7 has the title of tile 1; number and
      // colour still tell them apart. The model takes ownership of the item when the row is
      // appended.
      auto* item = new QStandardItem(QIcon(art), QString::fromUtf8(japanese ? ja[i % 6] : en[i % 6]));
      appendRow(item);
    }
  }
};

// The order of the pushes is the order of the finished list. The functions capture nothing, so all
// they know of a picture's language and window comes from the stage passed in.
std::vector<Scenario> build() {
  std::vector<Scenario> list;
  list.push_back({"table-sections", "a sectioned table with headers and the section index",
                  [](Stage& s) {
                    hostIn(s)->setRoot(new ui::NavStack(tableScreen(s, s.text("Artists", "アーティスト"))));
                  }});
  list.push_back({"navigation-pushed", "a pushed screen: back title of the screen below, right item",
                  [](Stage& s) {
                    // This title is the one the pushed screen shows on its back button, so it
                    // differs from the title above.
                    auto* root = tableScreen(s, s.text("Library", "ライブラリ"));
                    auto* stack = new ui::NavStack(root);
                    auto* pushed = tableScreen(s, s.text("Artists", "アーティスト"));
                    // Parented to the pushed screen, so the action lives exactly as long as the
                    // navigation item that lists it needs it.
                    auto* edit = new QAction(s.text("Edit", "編集"), pushed);
                    edit->setObjectName(QStringLiteral("oEditBtn"));
                    // The right item is in place before the push, so the bar can be built with it
                    // from the start.
                    pushed->navigationItem().rightActions << edit;
                    stack->push(pushed, false);
                    hostIn(s)->setRoot(stack);
                  }});
  list.push_back({"presentation", "a screen presented over a list", [](Stage& s) {
                    auto* host = hostIn(s);
                    // The list becomes the root first, since the presented screen is meant to lie
                    // over it. The presented screen gets a navigation stack, and with it a title
                    // bar, of its own.
                    host->setRoot(new ui::NavStack(tableScreen(s, s.text("Artists", "アーティスト"))));
                    auto* presented = new ui::NavStack(tableScreen(s, s.text("Add to Playlist", "プレイリストに追加")));
                    host->present(presented, false);
                  }});
  list.push_back({"grid", "a grid of tiles", [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Albums", "アルバム");
                    auto* grid = new ui::GridView(screen);
                    // The grid is passed as the model's parent because setting a model does not
                    // hand over its ownership. Twelve tiles in three columns make four rows, with
                    // each of the six titles used twice.
                    grid->setModel(new Tiles(s.japanese, 12, grid));
                    grid->setColumns(3);
                    // Keeps keyboard focus, and whatever mark is drawn for it, off the tiles.
                    grid->setFocusPolicy(Qt::NoFocus);
                    grid->setWordWrap(true);
                    auto* layout = new QVBoxLayout(screen);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->addWidget(grid);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                  }});
  list.push_back({"alert-one-button", "an error alert: empty title, a message, one button", [](Stage& s) {
                    // With no other buttons given, the cancel text is the only one, which is why
                    // OK is passed in its place.
                    alert(s, QString(),
                          s.text("This song cannot be played because its format is not supported.",
                                 "対応していないフォーマットのため、この曲は再生できません。"),
                          QStringLiteral("OK"), {});
                  }});
  list.push_back({"alert-two-buttons", "an alert with a cancel and one other button", [](Stage& s) {
                    alert(s, s.text("Network device", "ネットワーク機器"),
                          s.text("The selected renderer could not be reached. Try again?",
                                 "選択したレンダラーに接続できませんでした。もう一度試しますか？"),
                          s.text("Cancel", "キャンセル"), {s.text("Retry", "再試行")});
                  }});
  list.push_back({"alert-three-buttons", "an alert with three buttons, stacked", [](Stage& s) {
                    alert(s, s.text("Output", "出力先"), s.text("Choose where to play.", "再生先を選んでください。"),
                          s.text("Cancel", "キャンセル"),
                          {s.text("This computer", "このコンピューター"), s.text("USB DAC (Hi-Res)", "USB DAC（ハイレゾ）")});
                  }});
  list.push_back({"action-sheet", "an action sheet with a disabled and a destructive entry", [](Stage& s) {
                    listBehind(s);
                    // After the text come two flags: false in the first disables the entry, true
                    // in the second marks it destructive. Delete has to write out the first as
                    // true in order to reach the second.
                    ui::ActionSheet sheet(s.text("Song", "曲"),
                                          {{s.text("Play Next", "次に再生")},
                                           {s.text("Add to Playlist", "プレイリストに追加")},
                                           {s.text("Add to Favorites", "お気に入りに追加"), false},
                                           {s.text("Delete", "削除"), true, true}},
                                          {});
                    sheet.showFrom(s.window);
                  }});
  list.push_back({"dialog-clamped", "a dialog panel designed taller than the window, clamped 40 px short",
                  [](Stage& s) {
                    listBehind(s);
                    // The 900 is the panel's designed height. The window must be lower than that,
                    // or there is nothing to clamp.
                    auto* dialog = new DialogBaseView(900, s.window);
                    auto* label = new QLabel(s.text("Panel kept 40 px shorter than the window",
                                                    "ウィンドウより 40 px 低く収めたパネル"),
                                             dialog->oContentsView());
                    label->setWordWrap(true);
                    label->setAlignment(Qt::AlignCenter);
                    // The label joins the layout that the contents view already has, because a
                    // widget cannot be given a second one.
                    dialog->oContentsView()->layout()->addWidget(label);
                    dialog->showWithAnimated(true);
                  }});
  list.push_back({"stores", "named colours, fonts and the placeholder of a missing image", [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Colours and fonts", "色とフォント");
                    auto* layout = new QVBoxLayout(screen);
                    // Each name is both the key looked up in the colour store and the text of its
                    // row, so a wrong colour can be traced to its name in the picture.
                    for (const char* name : {"BlackWhite", "FormatLbl_BG_HighRes", "FormatLbl_BG_NotHR",
                                             "InputSamplingLbl_TXT_HR", "LightGrayColor", "SettingTableBG",
                                             "PlayTimer_BG", "VolumeSliderTint"}) {
                      auto* row = new QLabel(QString::fromLatin1(name), screen);
                      const QColor c = ui::ColorStore::named(QString::fromLatin1(name));
                      // Text turns black on a background lighter than 128 and white otherwise:
                      // white, at 255, gets black text, while a grey of exactly 128 gets white.
                      // The colour's name has the form #rrggbb without alpha, so a translucent
                      // colour is shown opaque.
                      row->setStyleSheet(QStringLiteral("background:%1; color:%2; padding:4px;")
                                             .arg(c.name(), c.lightness() > 128 ? "black" : "white"));
                      layout->addWidget(row);
                    }
                    for (int size : {10, 14, 17, 24}) {
                      auto* row = new QLabel(s.text("Hi-Res 96kHz/24bit — %1 pt", "ハイレゾ 96kHz/24bit — %1 pt").arg(size),
                                             screen);
                      // The second argument is false for 10 and 14 and true for 17 and 24, so the
                      // four rows show both of its settings.
                      row->setFont(ui::Fonts::system(size, size >= 17));
                      row->setWordWrap(true);
                      layout->addWidget(row);
                    }
                    auto* missing = new QLabel(screen);
                    missing->setPixmap(ui::ImageStore::named(QStringLiteral("noimage_l.png"), {48, 48}));
                    layout->addWidget(missing);
                    // The stretch takes up the spare height, so the rows above keep their natural
                    // height at the top instead of being spread over the window.
                    layout->addStretch(1);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                  }});
  // The dialog family, one picture per state.
  list.push_back({"okcancel-two-buttons", "confirmation with a message, cancel and OK", [](Stage& s) {
                    listBehind(s);
                    OKCancelDialogView::showWithTitle(
                        s.text("Delete \"Quiet Harbour (Anniversary Edition)\"?", "「夕凪のハーモニー（ライブ）」を削除しますか？"),
                        s.text("The file is removed from this computer. This cannot be undone.",
                               "ファイルはこのコンピューターから削除されます。元に戻すことはできません。"),
                        s.text("Delete", "削除"), s.text("Cancel", "キャンセル"), {});
                  }});
  list.push_back({"okcancel-one-button", "confirmation with one button and no message", [](Stage& s) {
                    listBehind(s);
                    // The missing message and the missing cancel button are both asked for with an
                    // empty QString. The next scenario leaves out the OK text as well.
                    OKCancelDialogView::showWithTitle(s.text("The library was updated.", "ライブラリを更新しました。"),
                                                      QString(), QStringLiteral("OK"), QString(), {});
                  }});
  list.push_back({"okcancel-no-buttons", "confirmation without buttons (its owner closes it)", [](Stage& s) {
                    listBehind(s);
                    OKCancelDialogView::showWithTitle(s.text("Connecting to the DAC…", "DAC に接続しています…"),
                                                      s.text("Please wait.", "しばらくお待ちください。"), QString(),
                                                      QString(), {});
                  }});
  list.push_back({"settings-dialog", "the settings confirmation (buttons stacked)", [](Stage& s) {
                    listBehind(s);
                    SettingsDialogView::showWithTitle(
                        s.text("Allow access to the streaming library?", "ストリーミングライブラリへのアクセスを許可しますか？"),
                        s.text("Your playlists and saved albums will show in the library.",
                               "プレイリストと保存したアルバムがライブラリに表示されます。"),
                        s.text("Allow", "許可"), s.text("Not Now", "今はしない"), {});
                  }});
  list.push_back({"progress-dialog", "the busy dialog", [](Stage& s) {
                    listBehind(s);
                    // Takes no text from the stage, so only the list behind is sure to follow the
                    // chosen language here.
                    ProgressDialogView::showWithAnimated(false);
                  }});
  list.push_back({"single-select-two", "a choice of two rows (the other three collapsed)", [](Stage& s) {
                    listBehind(s);
                    // The dialog makes as many rows visible as there are titles: two here, five in
                    // the next scenario, which uses all its rows.
                    SingleSelectDialogView::showWithTitle(s.text("Sort by", "並べ替え"),
                                                          {s.text("Title", "タイトル"), s.text("Artist", "アーティスト")}, {});
                  }});
  list.push_back({"single-select-five", "a choice of five rows", [](Stage& s) {
                    listBehind(s);
                    SingleSelectDialogView::showWithTitle(
                        s.text("Add to", "追加先"),
                        {s.text("Play Next", "次に再生"), s.text("Up Next (end)", "再生キューの最後"),
                         s.text("New Playlist…", "新規プレイリスト…"), s.text("Favorites", "お気に入り"),
                         s.text("Night Drive – Lo-Fi & Chill Mix 2024", "夜のドライブ ― ローファイ＆チル 2024")},
                        {});
                  }});
  list.push_back({"edit-text-empty", "text entry, empty: Save disabled", [](Stage& s) {
                    listBehind(s);
                    EditTextDialogView::showWithTitle(s.text("New Playlist", "新規プレイリスト"),
                                                      s.text("Enter a name for the playlist.", "プレイリスト名を入力してください。"),
                                                      QString(), s.text("Save", "保存"), s.text("Cancel", "キャンセル"), {});
                  }});
  list.push_back({"edit-text-filled", "text entry, filled: Save enabled", [](Stage& s) {
                    listBehind(s);
                    EditTextDialogView::showWithTitle(s.text("Rename Playlist", "プレイリスト名の変更"), QString(),
                                                      s.text("Sunday Morning", "日曜日の朝"), s.text("Save", "保存"),
                                                      s.text("Cancel", "キャンセル"), {});
                  }});
  list.push_back({"edit-password-short", "password entry with 7 characters: Save disabled", [](Stage& s) {
                    listBehind(s);
                    // The text "abcdefg" is the edge case: its 7 characters are one fewer than the
                    // 8 the message asks for. A longer sample would no longer show the disabled
                    // button.
                    EditPasswordTextDialogView::showWithTitle(
                        s.text("Set Password", "パスワードの設定"),
                        s.text("Use 8 characters or more.", "8 文字以上で入力してください。"), QStringLiteral("abcdefg"),
                        s.text("Password", "パスワード"), true, s.text("Save", "保存"), s.text("Cancel", "キャンセル"), {});
                  }});
  list.push_back({"edit-password-placeholder", "password entry, empty, showing its placeholder", [](Stage& s) {
                    listBehind(s);
                    // The typed text has to be empty here, as a placeholder shows only in an empty
                    // field.
                    EditPasswordTextDialogView::showWithTitle(
                        s.text("Enter Password", "パスワードの入力"), QString(), QString(), s.text("Password", "パスワード"),
                        true, s.text("OK", "OK"), s.text("Cancel", "キャンセル"), {});
                  }});
  list.push_back({"ticker", "ticker labels: fitting text left, centred and right; a long title at rest; a scaled font",
                  [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Now Playing", "再生中");
                    auto* layout = new QVBoxLayout(screen);
                    // The trailing underscore is needed because `short` and `long` are C++
                    // keywords.
                    const QString short_ = s.text("Pale Lantern", "はるかぜ通り");
                    const QString long_ = s.text("Variations on a Harbour Theme, Op. 12: Aria and Finale (2019 recording)",
                                                 "夕凪のハーモニー（ライブ・アット・みなと市民ホール 1986 リマスター）");
                    // Alignment 0 is left, 1 centred and 2 right. A baseWidth of 0 goes with the
                    // labels in their plain font, and the 320 in the last row is what makes the
                    // scaled one.
                    struct Row { QString text; int alignment; double baseWidth; };
                    for (const Row& r : {Row{short_, 0, 0}, Row{short_, 1, 0}, Row{short_, 2, 0}, Row{long_, 0, 0},
                                         Row{short_, 1, 320}}) {
                      auto* ticker = new TickerLabel(screen);
                      ticker->setFont(ui::Fonts::system(17));
                      ticker->setText(r.text);
                      ticker->setTextAlignment(r.alignment);
                      ticker->setBaseWidth(r.baseWidth);
                      ticker->setMinimumHeight(28);
                      // The thin line shows how wide each label is; without it, one could not tell
                      // what the text is aligned against. Naming the class in the selector
                      // confines the border to these labels.
                      ticker->setStyleSheet(QStringLiteral("TickerLabel { border-bottom: 1px solid #ccc; }"));
                      layout->addWidget(ticker);
                    }
                    layout->addStretch(1);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                  }});
  // The shared controls, each in its states.
  list.push_back({"cells-base", "table cells at rest, highlighted and selected: the badge keeps its colour",
                  [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Songs", "曲");
                    auto* layout = new QVBoxLayout(screen);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->setSpacing(1);
                    // State 0 is at rest, 1 highlighted and 2 selected. The two state texts are
                    // only printed in the subtitle, so they have to be kept in step with the
                    // number by hand.
                    struct Row { const char* en; const char* ja; const char* stateEn; const char* stateJa; int state; };
                    const Row rows[] = {{"Lantern Road", "ランタンの道", "at rest", "通常", 0},
                                        {"Harbour Lights", "港のあかり", "highlighted", "押下中", 1},
                                        {"Seven Quiet Rivers", "七つの静かな川", "selected", "選択中", 2}};
                    for (const Row& r : rows) {
                      auto* cell = new BaseCell(screen);
                      // The labels sit in one widget that fills the content view, so the margins
                      // of 12 and 8 are set in its layout and not in the cell's.
                      auto* parent = new QWidget(cell->contentView());
                      auto* contentLayout = new QVBoxLayout(cell->contentView());
                      contentLayout->setContentsMargins(0, 0, 0, 0);
                      contentLayout->addWidget(parent);
                      auto* rowLayout = new QHBoxLayout(parent);
                      rowLayout->setContentsMargins(12, 8, 12, 8);
                      auto* texts = new QVBoxLayout;
                      auto* title = new QLabel(s.text(r.en, r.ja), parent);
                      title->setFont(ui::Fonts::system(16));
                      // The language is chosen twice, once for the sentence with its %1 and once
                      // for the state put in its place, so both come out in the same language.
                      auto* subtitle = new QLabel(s.text("Mira Okonkwo-Lind · %1", "水瀬あかり · %1")
                                                      .arg(s.text(r.stateEn, r.stateJa)), parent);
                      subtitle->setFont(ui::Fonts::system(12));
                      texts->addWidget(title);
                      texts->addWidget(subtitle);
                      // The stretch of 1 gives the spare width to the texts, while the badge,
                      // added with 0, keeps its natural width at the right edge.
                      rowLayout->addLayout(texts, 1);
                      auto* badge = new QLabel(QStringLiteral("FLAC 96kHz/24bit"), parent);
                      badge->setFont(ui::Fonts::bold(10));
                      badge->setContentsMargins(6, 2, 6, 2);
                      // The colour is set through BaseCell and not directly on the label. This is
                      // the call the scenario puts to the test, since the badge has to stay red
                      // when its cell is highlighted or selected.
                      BaseCell::setBackgroundColor(badge, QColor(200, 40, 40));
                      // The palette is read after the background was set, changed in one role and
                      // written back. Starting from a fresh palette could lose a background stored
                      // in it.
                      QPalette text = badge->palette();
                      text.setColor(QPalette::WindowText, Qt::white);
                      badge->setPalette(text);
                      rowLayout->addWidget(badge, 0, Qt::AlignVCenter);
                      cell->setFixedHeight(60);
                      layout->addWidget(cell);
                      // The state comes last, when the labels and the badge are already in the
                      // cell, so that whatever the cell changes in its children reaches them too.
                      if (r.state == 1) cell->setHighlighted(true);
                      if (r.state == 2) cell->setSelected(true);
                    }
                    layout->addStretch(1);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                  }});
  list.push_back({"check-title-btn", "check boxes with titles: off, on, and each while pressed; a long title wraps",
                  [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Options", "オプション");
                    auto* layout = new QVBoxLayout(screen);
                    layout->setContentsMargins(16, 12, 16, 12);
                    struct Row { bool on; bool pressed; const char* en; const char* ja; };
                    // The first four rows cover the combinations of on and pressed. The fifth has
                    // the title that is long enough to wrap.
                    const Row rows[] = {
                        {false, false, "Do not show this again", "次回から表示しない"},
                        {true, false, "Do not show this again", "次回から表示しない"},
                        {false, true, "Pressed while off", "オフのまま押下中"},
                        {true, true, "Pressed while on", "オンのまま押下中"},
                        {true, false,
                         "Use the connected converter for every song, including those already in the play queue",
                         "再生キューにある曲を含め、すべての曲で接続中のコンバーターを使用する"}};
                    for (const Row& r : rows) {
                      auto* check = new CheckTitleBtn(screen);
                      check->setTitle(s.text(r.en, r.ja));
                      check->setOn(r.on);
                      // The pressed look is set directly, as no mouse event is sent; it therefore
                      // lasts until the picture is taken instead of ending with a release.
                      check->setHighlighted(r.pressed);
                      layout->addWidget(check);
                    }
                    layout->addStretch(1);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                  }});
  list.push_back({"highlighted-effect-button", "buttons whose background changes while pressed: at rest, pressed, no colour",
                  [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Buttons", "ボタン");
                    auto* layout = new QVBoxLayout(screen);
                    layout->setContentsMargins(16, 12, 16, 12);
                    layout->setSpacing(12);
                    struct Row { const char* en; const char* ja; bool pressed; bool coloured; };
                    const Row rows[] = {{"Play all (at rest)", "すべて再生（通常）", false, true},
                                        {"Play all (pressed)", "すべて再生（押下中）", true, true},
                                        {"Shuffle (no colour)", "シャッフル（色なし）", false, false}};
                    for (const Row& r : rows) {
                      auto* button = new HighlightedEffectButton(screen);
                      button->setText(s.text(r.en, r.ja));
                      button->setFont(ui::Fonts::system(16));
                      button->setMinimumHeight(44);
                      // The row without colours skips both setters, so it shows what the button
                      // looks like by default; setting an invalid or transparent colour might not
                      // be the same case.
                      if (r.coloured) {
                        button->setNormalColor(QColor(225, 232, 245));
                        button->setHighlightedColor(QColor(150, 175, 220));
                      }
                      // Set after the colours, so that a pressed button already knows the colour
                      // it has to change to.
                      button->setHighlighted(r.pressed);
                      layout->addWidget(button);
                    }
                    layout->addStretch(1);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                  }});
  list.push_back({"scroll-inside-form", "a form dragged to scroll, with a slider that keeps its own drags",
                  [](Stage& s) {
                    auto* screen = new ui::Screen;
                    screen->navigationItem().title = s.text("Equalizer", "イコライザー");
                    auto* outer = new QVBoxLayout(screen);
                    outer->setContentsMargins(0, 0, 0, 0);
                    auto* form = new ScrollInsideScrollView(screen);
                    form->setFrameShape(QFrame::NoFrame);
                    // Made without a parent, because the scroll view takes it over in setWidget()
                    // below. Its layout is filled before that call, so the view receives a content
                    // that already knows its size.
                    auto* content = new QWidget;
                    auto* layout = new QVBoxLayout(content);
                    layout->setContentsMargins(16, 12, 16, 12);
                    layout->setSpacing(10);
                    // The caption, like the slider and the band rows, has no parent of its own
                    // choosing: adding it to the layout makes it a child of `content`.
                    auto* caption = new QLabel(s.text("Drag the form to scroll; the slider keeps its own drags.",
                                                      "フォームはドラッグでスクロールし、スライダーは自身のドラッグを受け取ります。"));
                    caption->setWordWrap(true);
                    layout->addWidget(caption);
                    auto* slider = new QSlider(Qt::Horizontal);
                    slider->setRange(0, 100);
                    slider->setValue(65);
                    layout->addWidget(slider);
                    // Bands under 1000 are shown in Hz and the others divided by 1000: 500 reads
                    // "500 Hz" and 16000 reads "16 kHz". The larger ones are whole thousands, so
                    // the integer division loses nothing; a band of 1500 would read "1 kHz".
                    for (int band : {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}) {
                      auto* row = new QLabel(band < 1000 ? QStringLiteral("%1 Hz   +0.0 dB").arg(band)
                                                         : QStringLiteral("%1 kHz   +0.0 dB").arg(band / 1000));
                      row->setFont(ui::Fonts::system(15));
                      // Ten rows of at least 40 with nine gaps of 10 between them take 490 pixels
                      // or more, before caption and slider are counted. That height is what gives
                      // the form something to scroll.
                      row->setMinimumHeight(40);
                      layout->addWidget(row);
                    }
                    form->setWidget(content);
                    outer->addWidget(form);
                    hostIn(s)->setRoot(new ui::NavStack(screen));
                    // Forces the layout to place the children now. Without it the slider could
                    // still have its default geometry, and the rectangle read on the next line
                    // would be wrong.
                    content->adjustSize();
                    // The rectangle is in the coordinates of `content`, the slider's parent, and
                    // not in those of the window. It is read once, so a later change of layout
                    // would call for setting it again.
                    form->setScrollAcceptRects({slider->geometry()});
                  }});
  // These calls append to the same vector, so their order decides the order of the list. A new
  // group of scenarios shows up only once it has a call here.
  addFrameScenarios(list);
  addListScenarios(list);
  addCategoryScenarios(list);
  addNowPlayingScenarios(list);
#ifdef ORVALO_SHOTS_STREAMING
  // Without the macro the call itself is compiled out, so the program links even when this
  // function is not built, and the list is shorter by its scenarios.
  addNowPlayingSpotifyScenarios(list);
#endif
  addHomeScenarios(list);
  addLibraryScenarios(list);
  addBrowseScenarios(list);
  addAppScenarios(list);
  addSettingsScenarios(list);
  addSettingsListScenarios(list);
  addAlarmScenarios(list);
  addQuickScenarios(list);
  addStoreScenarios(list);
  addStreamingScenarios(list);
  addStreamingSearchScenarios(list);
  addStreamingReachScenarios(list);
  addEarphoneScenarios(list);
  addExternalDeviceScenarios(list);
  addSettingsReachScenarios(list);
  addQuickReachScenarios(list);
  addLinkReachScenarios(list);
  addQuickPlaceReachScenarios(list);
  addMusicFolderPlaylistReachScenarios(list);
  addStoreReachScenarios(list);
  addSettingsPageScenarios(list);
  addWindowScenarios(list);
  addNetworkScenarios(list);
  addPlaylistScenarios(list);
  addStorageScenarios(list);
  addStorageAccessoryScenarios(list);
  return list;
}

}  // namespace

const std::vector<Scenario>& scenarios() {
  // Built on the first call and kept until the program ends, so references to its entries stay
  // valid. C++ guarantees that the initialisation runs only once, even with several threads.
  static const std::vector<Scenario> list = build();
  return list;
}

// Lays out the window itself, so the stage's window must not have a layout yet; hostIn() must not
// be called for the same stage.
void presentInNavigation(Stage& stage, shell::ListContainerViewController* list) {
  auto* nav = new shell::RotateNavigationController(list);
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(nav);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  // The appearance is begun and ended in one go, after the navigation controller has its place in
  // the window. The settling that follows handles what these calls have queued, so the picture
  // shows the finished list.
  nav->beginAppearanceTransition(true, false);
  nav->endAppearanceTransition();
  ui::settle();
}

}  // namespace shots
