/*
 * Shows the choices for the share text as a check list over stored preferences, with a widget laid
 * over the last row where the user types a message. The constructor makes the titles, the header
 * and that widget; viewDidLoad puts them into the screen and ties the widget to the list's
 * movements. A changed check or switch is written to PreferenceManager first; then reloadData()
 * redraws the list's rows and refresh() updates what the list does not draw, the header and the
 * message widget. Both read the choices back from the preferences, so the order of write and
 * redraw matters.
 */
#include "settings/ui/general/OvShareTextViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QVariantMap>

#include "library/prefs/PreferenceManager.h"
#include "platform/ConfigSettings.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/NavigationButtons.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace settingsui {
OvShareTextViewController::OvShareTextViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  // A title's position is its row number, and the row number is also the item index given to the
  // preferences, so reordering titles would attach them to other stored choices. These six take
  // rows 0 to 5, the line naming the player row 6 and the message row 7, which must agree with
  // kItemCount and kOriginalRow.
  for (const char* key : {"IDS_LBL_SHARETEXT_CELL_NOWPLAYING", "IDS_LBL_SHARETEXT_CELL_HIRES",
                          "IDS_LBL_SHARETEXT_CELL_SONG", "IDS_LBL_SHARETEXT_CELL_ARTIST",
                          "IDS_LBL_SHARETEXT_CELL_ALBUM", "IDS_LBL_SHARETEXT_CELL_JACKET"})
    dataSource_ << ui::Strings::ids(key);
  // The address the text carries is a setting; unset, the row names the player alone.
  const auto address = platform::ConfigSettings::link(platform::ConfigSettings::Link::Share);
  // With an empty address the format can leave blanks behind; simplified() trims the ends and
  // folds inner runs to one space.
  dataSource_ << ui::Strings::formatIds("IDS_LBL_SHARETEXT_CELL_VIA",
                                        {ui::Strings::ids("CFBundleDisplayName"),
                                         address ? QString::fromStdString(*address) : QString()})
                     .simplified();
  dataSource_ << ui::Strings::ids("IDS_LBL_SHARETEXT_CELL_ORIGINAL");

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("oHeaderView"));
  // The selector names this one widget, so the band colour is not inherited as a rule by the
  // labels and the switch inside it.
  header_->setStyleSheet(QStringLiteral("#oHeaderView { background: %1; }").arg(ui::Appearance::sectionBand().name()));
  titleLbl_ = new QLabel(header_);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  titleLbl_->setTextFormat(Qt::PlainText);
  titleLbl_->setFont(ui::TypeScale::font(15, true));
  titleLbl_->setText(ui::Strings::ids("IDS_LBL_SHARETEXT_HEADER_TITLE"));
  detailLbl_ = new WrappingLabel(header_);
  detailLbl_->setObjectName(QStringLiteral("oDetailLbl"));
  detailLbl_->setTextFormat(Qt::PlainText);
  detailLbl_->setWordWrap(true);
  detailLbl_->setFont(ui::TypeScale::font(12));
  detailLbl_->setText(ui::Strings::ids("IDS_LBL_SHARETEXT_HEADER_DETAIL"));
  switch_ = new SettingSwitchButton(header_);
  switch_->setObjectName(QStringLiteral("oSwitch"));
  // Set before the signal is connected: a stored "on" would otherwise run
  // shareTextDidChangeEnabled here, whose refresh() uses originalCell_ before it is made.
  switch_->setChecked(PreferenceManager::sharedManager().shareTextEnabled());
  connect(switch_, &SettingSwitchButton::toggled, this, [this](bool on) { shareTextDidChangeEnabled(on); });
  auto* top = new QHBoxLayout;
  top->addWidget(titleLbl_, 1);
  top->addWidget(switch_);
  auto* headerLayout = new QVBoxLayout(header_);
  headerLayout->setContentsMargins(15, 12, 15, 12);
  headerLayout->addLayout(top);
  headerLayout->addWidget(detailLbl_);

  originalCell_ = new ShareTextOriginalCell(this);
  originalCell_->setDelegate(this);
  originalCell_->setTitle(dataSource_.value(kOriginalRow));
  originalCell_->setTitleLeftMargin(15);
  originalCell_->setPlaceholder(ui::Strings::ids("IDS_LBL_SHARETEXT_ORIGINAL_PLACEHOLDER"));
  // The delegate is already set, but filling the text this way does not report it as an edit, so
  // the stored message is not written back.
  originalCell_->setOriginalText(
      QString::fromStdString(PreferenceManager::sharedManager().shareTextOriginalMessage().value_or(std::string())));
  originalCell_->oTextView()->installEventFilter(this);
}

namespace {
// The message row's room in the list; its widget lies over it.
class OriginalRowRenderer final : public ui::CellRenderer {
 public:
  // Must equal the widget's fixed height, since the widget is given exactly the rectangle of this
  // row.
  int height() const override { return ShareTextOriginalCell::kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant&, const ui::CellState&) const override {
    painter.fillRect(rect, Qt::white);
  }
};
}  // namespace

void OvShareTextViewController::viewDidLoad() {
  // These names must match the ones cellKind() returns.
  tableView()->registerRenderer(QStringLiteral("SettingCheckCell"), std::make_shared<SettingCheckCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("ShareTextOriginalCell"), std::make_shared<OriginalRowRenderer>());
  OvTableViewController::viewDidLoad();
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, header_);
  QWidget* viewport = tableView()->view()->viewport();
  // The viewport as parent clips the widget to the list and gives it the same coordinates as
  // visualRect(). A widget is hidden by setParent(), hence the show() after it.
  originalCell_->setParent(viewport);
  originalCell_->show();
  viewport->installEventFilter(this);
  // After the list has laid its rows out again: a reload, a scroll, a new height of the list.
  ui::SectionListView* view = tableView()->view();
  // The two model signals are queued so that the view has handled them before the row's rectangle
  // is asked for. The scroll bar's signals place the widget at once, so it keeps up with the
  // scrolling rows.
  const auto place = [this] { placeOriginalCell(); };
  connect(view->tableModel(), &QAbstractItemModel::modelReset, this, place, Qt::QueuedConnection);
  connect(view->tableModel(), &QAbstractItemModel::layoutChanged, this, place, Qt::QueuedConnection);
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, place);
  connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, place);
  refresh();
  placeOriginalCell();
}

QString OvShareTextViewController::cellKind(ui::IndexPath path) const {
  return path.row == kOriginalRow ? QStringLiteral("ShareTextOriginalCell") : QStringLiteral("SettingCheckCell");
}

void OvShareTextViewController::placeOriginalCell() {
  ui::SectionListView* view = tableView() ? tableView()->view() : nullptr;
  if (!view) return;
  // An empty rectangle means the list has no place for the row now, and the widget hides until a
  // later call finds one.
  const QRect row = view->visualRect(view->tableModel()->indexFor({0, kOriginalRow}));
  if (row.isEmpty()) {
    originalCell_->hide();
    return;
  }
  // This also runs at each paint of the viewport, so the widget is touched only when its place has
  // really changed.
  if (originalCell_->geometry() != row) originalCell_->setGeometry(row);
  // isHidden() asks about the widget's own flag; isVisible() would also be false while a parent is
  // hidden.
  if (originalCell_->isHidden()) originalCell_->show();
}

QVariant OvShareTextViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || path.row >= kItemCount) return {};
  QVariantMap cell;
  cell["title"] = dataSource_.value(path.row);
  cell["on"] = PreferenceManager::sharedManager().shareTextItemEnabled(path.row);
  cell["enabled"] = PreferenceManager::sharedManager().shareTextEnabled();
  cell["titleLeftMargin"] = 15;
  cell["separatorMarginEnabled"] = true;
  return cell;
}

bool OvShareTextViewController::isRowEnabled(ui::IndexPath) const {
  return PreferenceManager::sharedManager().shareTextEnabled();
}

void OvShareTextViewController::didSelectRow(ui::IndexPath path) {
  if (tableView()) tableView()->view()->clearSelection();
  // The message widget can report a click on its title while the master switch is off, so the
  // switch is checked here as well, before anything is written.
  if (!PreferenceManager::sharedManager().shareTextEnabled()) return;
  if (path.section != 0 || path.row < 0 || path.row >= kItemCount) return;
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  // A tap flips the stored value: with row 2 checked, item 2 is written as false, and the reload
  // then draws it unchecked.
  prefs.setShareTextItem(path.row, !prefs.shareTextItemEnabled(path.row));
  reloadData();
  // The check of row 7 belongs to the message widget, not to a list cell, so the reload alone
  // would leave it stale.
  refresh();
}

void OvShareTextViewController::shareTextDidChangeEnabled(bool on) {
  PreferenceManager::sharedManager().setShareTextEnabled(on);
  // For a call that did not come from the switch. setChecked() emits toggled and enters this
  // method once more with the same value; the switch then agrees, so it goes no deeper.
  if (switch_->isChecked() != on) switch_->setChecked(on);
  reloadData();
  refresh();
}

void OvShareTextViewController::shareTextOriginalCellDidChangeOriginalText(ShareTextOriginalCell&, const QString& text) {
  PreferenceManager::sharedManager().setShareTextOriginalMessage(text.toStdString());
}

void OvShareTextViewController::shareTextOriginalCellDidSelect(ShareTextOriginalCell&) {
  // The widget covers its row and takes the click there, so the tap is passed on as if the list
  // had reported it.
  didSelectRow({0, kOriginalRow});
}

void OvShareTextViewController::refresh() {
  const PreferenceManager& prefs = PreferenceManager::sharedManager();
  const bool on = prefs.shareTextEnabled();
  // Off: greyed, still readable.
  const QColor text = on ? ui::Appearance::text() : ui::Appearance::sectionText();
  const QString colour = QStringLiteral("color: %1;").arg(text.name());
  titleLbl_->setStyleSheet(colour);
  detailLbl_->setStyleSheet(colour);
  originalCell_->setTitleColor(text);
  originalCell_->setOriginalTextColor(text);
  originalCell_->setOriginalTextEditable(on);
  originalCell_->setSelectable(on);
  originalCell_->setOn(prefs.shareTextItemEnabled(kOriginalRow));
}

std::unique_ptr<BaseMediaQuery> OvShareTextViewController::createMediaQuery() { return nullptr; }

bool OvShareTextViewController::eventFilter(QObject* watched, QEvent* event) {
  if (tableView() && watched == tableView()->view()->viewport()) {
    if (event->type() == QEvent::Paint || event->type() == QEvent::Resize) placeOriginalCell();
    return OvTableViewController::eventFilter(watched, event);
  }
  // From here on only focus changes of the message's text view matter; other objects and events go
  // to the base class.
  const bool in = event->type() == QEvent::FocusIn;
  if (watched != originalCell_->oTextView() || (!in && event->type() != QEvent::FocusOut))
    return OvTableViewController::eventFilter(watched, event);
  // The window losing and regaining activation, or a menu opening, leaves the typing where it is.
  const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
  // typing_ stays as it was, so switching windows or opening the context menu does not make the
  // container's done button come and go.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
  // A read-only message (the master switch off) takes no typing.
  const bool typing = in && !originalCell_->oTextView()->isReadOnly();
  // Only a real change goes further. A read-only message gaining focus gives false against false
  // and stops here, without scrolling or telling the container.
  if (typing == typing_) return false;
  typing_ = typing;
  // The message's row to the list's foot, where typing shows in full.
  if (typing && tableView()) {
    ui::SectionListView* view = tableView()->view();
    view->scrollTo(view->tableModel()->indexFor({0, kOriginalRow}), QAbstractItemView::PositionAtBottom);
  }
  // The container is the nearest one among the ancestors. Without one, typing_ and the scroll
  // position are still updated and nobody is told.
  shell::ListContainerViewController* container = nullptr;
  for (QWidget* w = parentWidget(); w && !container; w = w->parentWidget())
    container = qobject_cast<shell::ListContainerViewController*>(w);
  if (!container) return false;
  if (typing) shell::shareTextViewControllerDidShowKeyboard(*container);
  else shell::shareTextViewControllerWillHideKeyboard(*container);
  // False lets the text view handle the focus event itself; true would swallow it.
  return false;
}

}  // namespace settingsui
