/*
 * Builds the tiles that run the quick functions and lays them out in lines. In reload the row
 * takes the items from OvQuickFunctionManager, replaces its tiles and ends in layoutTiles, which a
 * resize calls as well, so both ways lead to the same placement. A tile paints itself from the
 * item it was given and posts that item when clicked; the settings tile calls the handler passed
 * to the row's constructor.
 */
#include "screens/home/OvQuickFunctionTableViewCell.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "extras/quick/OvQuickFunctionManager.h"
#include "screens/home/QuickTileLayout.h"
#include "shell/FormFactor.h"
#include "shell/quick/StoredQuickFunction.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace screens {

namespace {

int tileCornerRadius() { return shell::isPad() ? 16 : 8; }

}  // namespace

OvQuickFunctionItemCollectionViewCell::OvQuickFunctionItemCollectionViewCell(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("OvQuickFunctionItemCollectionViewCell"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // A tap runs the function through the list on screen.
  connect(this, &QAbstractButton::clicked, this, [this] { shell::postQuickFunctionAction(item_); });
}

// A null item is accepted and gives an empty name with the quick icon. The name is also set as the
// button's text because paintEvent draws text(), not the item.
void OvQuickFunctionItemCollectionViewCell::setItem(std::shared_ptr<OvQuickFunctionItem> item) {
  item_ = std::move(item);
  iconName_ = item_ && item_->actionType == QuickFunctionActionTypeOpen ? QStringLiteral("icon_home_library")
                                                                        : QStringLiteral("icon_home_quick");
  const QString name = item_ ? QString::fromStdString(item_->name) : QString();
  setText(name);
  setAccessibleName(name);
  update();
}

void OvQuickFunctionItemCollectionViewCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn lighter while held down.
  painter.setOpacity(isDown() ? 0.5 : 1.0);
  // The half-pixel inset keeps the border, 1 wide, inside the widget: at a width of 100 the frame
  // runs from 0.5 to 99.5 and its stroke from 0 to 100.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(frame, tileCornerRadius(), tileCornerRadius());
  painter.fillPath(outline, palette().color(QPalette::Base));
  painter.setPen(QPen(hasFocus() ? ui::Appearance::accent() : ui::ColorStore::named(QStringLiteral("QuickItemBorderColor")), 1));
  painter.drawPath(outline);
  constexpr int kIcon = 28;
  const QRect icon(12, (height() - kIcon) / 2, kIcon, kIcon);
  painter.drawPixmap(icon, ui::ImageStore::named(iconName_, {kIcon, kIcon}, devicePixelRatioF()));
  painter.setFont(ui::TypeScale::font(14, true));
  painter.setPen(ui::Appearance::text());
  // QRect::right() is left plus width minus 1, here 12 + 28 - 1 = 39. The text thus starts at 49
  // and ends 12 before the right edge; a tile 160 wide leaves it 99.
  const QRect textRect(icon.right() + 10, 0, width() - icon.right() - 22, height());
  // The name is cut at twice the text width, roughly two wrapped lines: with 99 available, the
  // ellipsis appears once the name is longer than 198.
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width() * 2));
}

// Return and Enter go through click(), which emits the same clicked signal as the mouse; other
// keys, Space among them, are left to the base class.
void OvQuickFunctionItemCollectionViewCell::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

OvQuickFunctionTableViewCell::OvQuickFunctionTableViewCell(std::function<void()> showQuickSettingHandler, QWidget* parent)
    : QFrame(parent), showQuickSettingHandler_(std::move(showQuickSettingHandler)) {
  setObjectName(QStringLiteral("OvQuickFunctionTableViewCell"));
  settingButton_ = new QPushButton(ui::Strings::ids("IDS_LBL_HOME_QUICK_SETTING"), this);
  settingButton_->setObjectName(QStringLiteral("OvQuickFunctionButtonCollectionViewCell"));
  settingButton_->setCursor(Qt::PointingHandCursor);
  // QString::arg fills the lowest-numbered marker first, so the colour goes to %1 and the radius
  // to %2 although %2 stands earlier in the text.
  settingButton_->setStyleSheet(QStringLiteral("#OvQuickFunctionButtonCollectionViewCell { border: 1px solid white;"
                                               " border-radius: %2px; color: %1; background: transparent; }")
                                    .arg(ui::Appearance::accent().name())
                                    .arg(tileCornerRadius()));
  // Held down, the whole tile is drawn at 0.6; let go (on it or off it), whole again.
  auto* pressedLook = new QGraphicsOpacityEffect(settingButton_);
  pressedLook->setOpacity(1.0);
  settingButton_->setGraphicsEffect(pressedLook);
  connect(settingButton_, &QPushButton::pressed, pressedLook, [pressedLook] { pressedLook->setOpacity(0.6); });
  connect(settingButton_, &QPushButton::released, pressedLook, [pressedLook] { pressedLook->setOpacity(1.0); });
  connect(settingButton_, &QPushButton::clicked, this, [this] {
    if (showQuickSettingHandler_) showQuickSettingHandler_();
  });
  emptyLabel_ = new QLabel(ui::Strings::ids("IDS_LBL_HOME_QUICK"), this);
  emptyLabel_->setObjectName(QStringLiteral("OvQuickFunctionEmptyCollectionViewCell"));
  emptyLabel_->setWordWrap(true);
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryText().name()));
  // Comes last because it shows or hides the empty label and places the settings button, so both
  // must exist by now.
  reload();
}

void OvQuickFunctionTableViewCell::reload() {
  items_ = OvQuickFunctionManager::sharedManager().items();
  // Deletion is deferred so that a reload reached from a tile's own click doesn't destroy the
  // sender during its signal. Clearing the list takes the old tiles out of the layout at once.
  for (auto* tile : itemTiles_) tile->deleteLater();
  itemTiles_.clear();
  QWidget* previous = nullptr;
  for (const auto& item : items_) {
    auto* tile = new OvQuickFunctionItemCollectionViewCell(this);
    tile->setItem(item);
    // A child added to a parent that is already visible stays hidden until it is shown.
    tile->show();
    // The settings button was created before these tiles, so without this chain the Tab key would
    // reach it first instead of last.
    if (previous) setTabOrder(previous, tile);
    previous = tile;
    itemTiles_.push_back(tile);
  }
  if (previous) setTabOrder(previous, settingButton_);
  emptyLabel_->setVisible(items_.empty());
  // Called directly, since new tiles alone bring no resize event.
  layoutTiles();
}

void OvQuickFunctionTableViewCell::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutTiles();
}

void OvQuickFunctionTableViewCell::layoutTiles() {
  using namespace quicktiles;
  const int minWidth = cellMinWidth(shell::isPad());
  const QSize tile = tileSize(items_.size(), width(), minWidth);
  // With no function the empty tile takes the first place.
  const int perLine = items_.empty() ? 2 : numberOfCellsPerLine(width(), minWidth);
  auto place = [&](QWidget* w, size_t position) {
    const int line = int(position) / perLine, column = int(position) % perLine;
    w->setGeometry(kInsetLeft + column * (tile.width() + kSpacing), kInsetTop + line * (tile.height() + kSpacing),
                   tile.width(), tile.height());
  };
  for (size_t i = 0; i < itemTiles_.size(); ++i) place(itemTiles_[i], i);
  if (items_.empty()) place(emptyLabel_, 0);
  // The settings tile follows the last function. With none, the maximum gives position 1, which at
  // 2 per line is right beside the empty label at position 0.
  place(settingButton_, std::max<size_t>(items_.size(), 1));
}

}  // namespace screens
