/*
 * Shows a table with an information row and one row per product that has a page address, and opens
 * that page when the row is chosen. loadProducts picks the products, cellData turns a row into a
 * map of texts and flags, and the renderer registered for the row's cellKind draws from that map,
 * so the map's keys must match on both sides. Row 0 is the information row, so product rows are
 * one ahead of their place in productDataSource_. The list is built in the constructor and again
 * on each appearance, followed by a reload.
 */
#include "settings/ui/about/OvAboutBrevantViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QIcon>
#include <QPainter>
#include <QVariantMap>

#include "settings/ui/about/MakerLinks.h"
#include "settings/ui/rows/SettingCells.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/kit/TextBreaks.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

QString text(const QString& key) { return ui::Strings::ids(key.toUtf8().constData()); }

// The "NEW" pill's own red, dark enough for its white label (5.5:1).
const QColor kNewBadgeFill(200, 40, 40);

class ProductInfoRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return OvAboutBrevantViewController::kInfoCellHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    painter.save();
    painter.fillRect(rect, Qt::white);
    painter.setFont(ui::TypeScale::font(13));
    painter.setPen(ui::Appearance::text());
    // The 30 is the two side margins of 15, so the line breaks are worked out for the width the
    // text is drawn in.
    painter.drawText(rect.adjusted(15, 6, -15, -6), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     ui::textbreaks::forLayout(data.toMap().value("title").toString(), painter.font(),
                                               rect.width() - 30));
    painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), ui::Appearance::separator());
    painter.restore();
  }
};

QFont pillFont() { return ui::TypeScale::font(10, true); }
// Must stay the same sum as the width in paintPill, as badgeRect uses it to leave room for the
// pill: a label 24 wide gives 34.
double newBadgeWidth() { return QFontMetricsF(pillFont()).horizontalAdvance(QStringLiteral("NEW")) + 10; }

// Draws the pill so that it ends at *right, then moves *right left by the pill's width and a gap
// of 6, ready for whatever stands beside it.
void paintPill(QPainter& painter, const QPointF& at, const QString& label, const QColor& colour, double* right) {
  const QFont font = pillFont();
  painter.setFont(font);
  const double width = QFontMetricsF(font).horizontalAdvance(label) + 10;
  const QRectF pill(*right - width, at.y(), width, 16);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(pill, 3, 3);
  painter.setPen(Qt::white);
  painter.drawText(pill, Qt::AlignCenter, label);
  *right -= width + 6;
}

class ProductRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return OvAboutBrevantViewController::kProductCellHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QVariantMap map = data.toMap();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, state.selected ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
    const QRect imageRect(rect.left() + 15, rect.top() + 8, 69, 69);
    const QString image = map.value("image").toString();
    // Product pictures are the desktop theme's icons of those names; without one, a plain tile.
    const QIcon icon = image.isEmpty() ? QIcon() : QIcon::fromTheme(image);
    const QPixmap pixmap = icon.isNull() ? QPixmap()
                                         : icon.pixmap(imageRect.size(), painter.device()->devicePixelRatioF());
    // A pixmap's size is in device pixels, so the square is enlarged by the pixel ratio for
    // scaling and the result divided back: at ratio 2, 138 device pixels cover 69 units. At ratio
    // 1, a 60 by 30 picture becomes 69 by 34 with scale 1 and 138 by 69 otherwise.
    if (!pixmap.isNull()) {
      // Scale 1 fits the image inside its square; any other fills it.
      const QSize size = pixmap.size().scaled(imageRect.size() * pixmap.devicePixelRatio(),
                                              map.value("scale").toInt() == 1 ? Qt::KeepAspectRatio
                                                                              : Qt::KeepAspectRatioByExpanding) /
                         pixmap.devicePixelRatio();
      painter.drawPixmap(QRect(QPoint(0, 0), size).translated(imageRect.center() - QRect(QPoint(0, 0), size).center()), pixmap);
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ui::Appearance::sectionBand());
      painter.drawRoundedRect(imageRect, 6, 6);
    }
    const double left = imageRect.right() + 12;
    // The right edge still free on the top line. The pill takes its place first, then the badge,
    // and the header text gets what is left.
    double right = rect.right() - 15;
    if (map.value("newShown").toBool()) paintPill(painter, {0, rect.top() + 10.0}, QStringLiteral("NEW"), kNewBadgeFill, &right);
    if (map.value("highResoShown").toBool()) {
      // An unknown badge number shows the badge's place without an image.
      const QString image = map.value("highResoImage").toString();
      // For a row from x 0 to 319 without the pill, "highres" is 56 wide and starts at 304 - 56 =
      // 248, so the header text's room ends at 242.
      const QRect badge = OvAboutBrevantViewController::badgeRect(rect, image, map.value("newShown").toBool());
      if (!badge.isEmpty()) {
        painter.drawPixmap(badge, ui::ImageStore::named(image, badge.size(), painter.device()->devicePixelRatioF()));
        right = badge.left() - 6;
      }
    }
    painter.setFont(ui::TypeScale::font(12));
    painter.setPen(ui::Appearance::secondaryText());
    // A category wider than the room beside the badges ends in an ellipsis.
    painter.drawText(QRectF(left, rect.top() + 8, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(map.value("header").toString(), Qt::ElideRight, int(right - left) - 6));
    painter.setFont(ui::TypeScale::font(15, true));
    painter.setPen(ui::Appearance::text());
    // The name starts at top + 30, below the pill and badge, which end at top + 26, so it can use
    // the full width whatever they take.
    painter.drawText(QRectF(left, rect.top() + 30, rect.right() - 15 - left, rect.height() - 38),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     ui::textbreaks::forLayout(map.value("name").toString(), painter.font(), rect.right() - 15 - left));
    painter.fillRect(QRectF(rect.left() + 15, rect.bottom(), rect.width() - 15, 1), ui::Appearance::separator());
    painter.restore();
  }
};

}  // namespace

// Has to follow the layout in paint: a margin of 15, the pill if shown, a gap of 6, then the
// badge. An image without a known width gives an empty rectangle, which paint takes as nothing to
// draw.
QRect OvAboutBrevantViewController::badgeRect(const QRect& row, const QString& image, bool newShown) {
  // The badges' art is 16 high; each is as wide as its words.
  int width = 0;
  if (image == QLatin1String("top_logo_highreso_s")) width = 40;
  else if (image == QLatin1String("highres")) width = 56;
  else if (image == QLatin1String("digital")) width = 50;
  if (width == 0) return {};
  double right = row.right() - 15;
  if (newShown) right -= newBadgeWidth() + 6;
  return QRect(int(right) - width, row.top() + 10, width, 16);
}

OvAboutBrevantViewController::OvAboutBrevantViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  loadProducts();
}

void OvAboutBrevantViewController::loadProducts() {
  // A product without its page set is left out: its row would open nothing.
  productDataSource_.clear();
  // A record keeps its number when others are left out: if product 2 of 3 has no page, rows 1 and
  // 2 show products 1 and 3, each with its own texts and link.
  for (ProductRecord& record : productRecords(productCount(ui::Strings::ids("IDS_LBL_ABOUT_PRODUCT_COUNT"))))
    if (!makerProductUrl(record.number).isEmpty()) productDataSource_.push_back(std::move(record));
}

QString OvAboutBrevantViewController::infoText() {
  return ui::Strings::formatIds("IDS_LBL_ABOUT_PRODUCT_INFO", {ui::Strings::ids("CFBundleDisplayName")});
}

int OvAboutBrevantViewController::numberOfRows(int section) const {
  return section == 0 ? 1 + int(productDataSource_.size()) : 0;
}

QString OvAboutBrevantViewController::cellKind(ui::IndexPath path) const {
  return path.row == 0 ? QStringLiteral("ProductInfoCell") : QStringLiteral("ProductCell");
}

QString OvAboutBrevantViewController::headerTitle(int) const { return ui::Strings::ids("IDS_LBL_ABOUT_SECTION"); }

QVariant OvAboutBrevantViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  // A row equal to the number of products is valid, since row 0 is not a product: with 3 products,
  // row 3 is entry 2.
  if (path.section != 0 || path.row < 0 || path.row > int(productDataSource_.size())) return cell;
  if (path.row == 0) {
    cell["title"] = infoText();
    return cell;
  }
  const ProductRecord& record = productDataSource_[size_t(path.row - 1)];
  cell["header"] = text(record.keys[ProductRecord::kHeader]);
  cell["name"] = text(record.keys[ProductRecord::kName]);
  cell["image"] = text(record.keys[ProductRecord::kImage]);
  cell["scale"] = text(record.keys[ProductRecord::kScale]).toInt();
  const ProductBadge badge = highResolutionBadge(text(record.keys[ProductRecord::kHighReso]));
  cell["highResoShown"] = badge.shown;
  cell["highResoImage"] = badge.image;
  cell["newShown"] = readsAsTrue(text(record.keys[ProductRecord::kNew]));
  cell["url"] = makerProductUrl(record.number);
  return cell;
}

void OvAboutBrevantViewController::didSelectRow(ui::IndexPath path) {
  // Comes before the row test, so the information row does not stay selected either.
  if (tableView()) tableView()->view()->clearSelection();
  if (path.row < 1) return;
  ui::openLink(cellData(path).toMap().value("url").toString());
}

void OvAboutBrevantViewController::viewDidLoad() {
  // The kinds must be the very strings cellKind returns. They are registered before the base
  // class's viewDidLoad runs.
  tableView()->registerRenderer(QStringLiteral("ProductInfoCell"), std::make_shared<ProductInfoRenderer>());
  tableView()->registerRenderer(QStringLiteral("ProductCell"), std::make_shared<ProductRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<SettingHeaderRenderer>(kHeaderHeight));
  OvTableViewController::viewDidLoad();
}

void OvAboutBrevantViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  // The addresses and texts may have changed since the list was last built. The table is reloaded
  // afterwards, as its row numbers index the new list.
  loadProducts();
  reloadData();
}

// There is no query to give: the rows come from string tables and settings, not from the media
// library.
std::unique_ptr<BaseMediaQuery> OvAboutBrevantViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
