/*
 * Shows an earphone's picture and, below it, the surround and equaliser presets held in its slots.
 * A row's identifier packs its kind and slot into one number, which is unpacked again to choose
 * the cell, its text and whether it can be tapped. Only the two group rows respond, by opening the
 * slot editor for the model taken from the filter. Slot texts are read from the event manager when
 * a cell is updated, so returning to the screen refreshes the visible cells.
 */
#include "earphones/ui/OvCheckTypeViewController.h"

#include <QPainter>

#include "earphones/events/EarphoneEventManager.h"
#include "earphones/ui/EarphoneScreenSupport.h"
#include "library/db/QueryItem.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/presets/SurroundManager.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/stores/ImageStore.h"
#include "ui/table/TableView.h"

namespace earphonesui {

// Asks for a square picture that leaves 8 units free above and below: a cell 216 high gives a side
// of 200. At a device ratio of 2, a pixmap of 400 pixels is divided back to 200, so it is centred
// by its logical size. An empty name draws nothing.
void TypeImageCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const {
  const QString name = data.toMap().value(QStringLiteral("image")).toString();
  if (name.isEmpty()) return;
  const int side = rect.height() - 16;
  const QPixmap pixmap = ui::ImageStore::named(name, QSize(side, side), painter.device()->devicePixelRatioF());
  const QSize shown = pixmap.size() / pixmap.devicePixelRatio();
  painter.drawPixmap(QRect(rect.center() - QPoint(shown.width() / 2, shown.height() / 2), shown), pixmap);
}

namespace {

// The identifier is the kind times 4 plus the slot: kind 3 with slot 2 gives 14, and 14 / 4 and 14
// % 4 give back 3 and 2. A slot has to stay within 0 to 3, or it would read as another kind.
std::optional<SettingRowEntry> typeRow(const char* key, int64_t kind, double margin, int64_t layout, double left,
                                       double right, int64_t slot = 0) {
  return SettingRowEntry{key, kind * 4 + slot, margin, layout, left, right, ""};
}

}  // namespace

OvCheckTypeViewController::OvCheckTypeViewController(EarphoneEventManager* manager, QWidget* parent)
    : SettingsTableViewController(parent), manager_(manager) {
  setHideSearchCell(true);
  // The slot titles repeat in both groups, so the kind in the identifier is what tells them apart.
  // The last argument of a slot row is its place in the stored list.
  setDataSource(SettingsTable({
      {"", {typeRow("", kRowKindPhoto, 17, SettingCellTypeValue, 2000, 2000)}},
      {"IDS_LBL_SETTING_FUNCTION",
       {typeRow("IDS_LBL_SURROUND_CONTENTS", kRowKindSurroundGroup, 17, SettingCellTypeArrowImage, 15, 0),
        typeRow("IDS_LBL_SETTING_TITLE1", kRowKindSurroundSlot, 31, SettingCellTypeValue, 30, 0, 0),
        typeRow("IDS_LBL_SETTING_TITLE2", kRowKindSurroundSlot, 31, SettingCellTypeValue, 30, 0, 1),
        typeRow("IDS_LBL_SETTING_TITLE3", kRowKindSurroundSlot, 31, SettingCellTypeValue, 30, 0, 2),
        typeRow("IDS_LBL_SETTING_TITLE4", kRowKindSurroundSlot, 31, SettingCellTypeValue, 0, 0, 3),
        typeRow("IDS_LBL_EQUALIZER_CONTENTS", kRowKindEqualizerGroup, 17, SettingCellTypeArrowImage, 15, 0),
        typeRow("IDS_LBL_SETTING_TITLE1", kRowKindEqualizerSlot, 31, SettingCellTypeValue, 30, 0, 0),
        typeRow("IDS_LBL_SETTING_TITLE2", kRowKindEqualizerSlot, 31, SettingCellTypeValue, 30, 0, 1),
        typeRow("IDS_LBL_SETTING_TITLE3", kRowKindEqualizerSlot, 31, SettingCellTypeValue, 30, 0, 2),
        typeRow("IDS_LBL_SETTING_TITLE4", kRowKindEqualizerSlot, 31, SettingCellTypeValue, 30, 0, 3)}},
  }));
}

EarphoneEventManager& OvCheckTypeViewController::manager() const {
  return manager_ ? *manager_ : EarphoneEventManager::sharedManager();
}

void OvCheckTypeViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  SettingsTableViewController::setFilter(filter);
  deviceName_ = modelOfFilter(filter.get());
}

void OvCheckTypeViewController::viewDidLoad() {
  tableView()->registerRenderer(QString::fromLatin1(kImageCellKind), std::make_shared<TypeImageCellRenderer>());
  SettingsTableViewController::viewDidLoad();
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<settingsui::SettingHeaderRenderer>(30));
}

void OvCheckTypeViewController::willAppear(bool animated) {
  SettingsTableViewController::willAppear(animated);
  // Back from a slot editor: its choice was stored on completion.
  updateVisibleCell();
}

// The negative case needs its own answer, since -1 / 4 is 0 in C++ and would pass for kind 0.
int64_t OvCheckTypeViewController::typeShowRowFromIndexPath(ui::IndexPath path) const {
  const int64_t id = settingRowFromIndexPath(path);
  return id < 0 ? -1 : id / 4;
}

// Finds the first row of a kind, which for a slot kind is its slot 0: in the table above, the
// equaliser slots give section 1, row 6.
std::optional<ui::IndexPath> OvCheckTypeViewController::indexPathFromTypeShowRow(int64_t kind) const {
  for (int s = 0; s < numberOfSections(); ++s)
    for (int r = 0; r < numberOfRows(s); ++r)
      if (typeShowRowFromIndexPath({s, r}) == kind) return ui::IndexPath{s, r};
  return std::nullopt;
}

// No model, or one not listed here, gives an empty name, and the picture cell then stays blank.
QString OvCheckTypeViewController::imageNameOfModel(const std::optional<std::string>& model) {
  if (model == kEarphoneModelVXT47) return QStringLiteral("photo12");
  if (model == kEarphoneModelVXC58) return QStringLiteral("vx-c58");
  if (model == kEarphoneModelVXK84) return QStringLiteral("vx-k84");
  return {};
}

QString OvCheckTypeViewController::cellKind(ui::IndexPath path) const {
  if (typeShowRowFromIndexPath(path) == kRowKindPhoto) return QString::fromLatin1(kImageCellKind);
  return SettingsTableViewController::cellKind(path);
}

// Has to agree with cellKind(): the picture renderer looks for the image key.
QVariant OvCheckTypeViewController::cellData(ui::IndexPath path) const {
  if (typeShowRowFromIndexPath(path) == kRowKindPhoto)
    return QVariantMap{{QStringLiteral("image"), imageNameOfModel(manager().currentDeviceName())}};
  return SettingsTableViewController::cellData(path);
}

bool OvCheckTypeViewController::isRowEnabled(ui::IndexPath path) const {
  const int64_t kind = typeShowRowFromIndexPath(path);
  return kind == kRowKindSurroundGroup || kind == kRowKindEqualizerGroup;
}

// A model with two stored slots shows names in the first two rows and blanks in the other two; the
// size checks keep slots 2 and 3 from reading past the list.
void OvCheckTypeViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  const int64_t kind = settingRow / 4;
  const size_t slot = size_t(settingRow % 4);
  const auto model = manager().currentDeviceName();
  // Slot rows cannot be chosen, yet their titles keep the normal colour.
  if (kind == kRowKindEqualizerSlot || kind == kRowKindSurroundSlot) cell["titleEnabled"] = true;
  if (kind == kRowKindEqualizerSlot) {
    const auto slotList = manager().equalizerSettingsWithDeviceName(model);
    cell["itemTitle"] = slot < slotList.size()
                            ? QString::fromStdString(EqualizerManager::sharedManager().getNameWithIndexPath(slotList[slot]))
                            : QString();
  } else if (kind == kRowKindSurroundSlot) {
    const auto slotList = manager().surroundSettingsWithDeviceName(model);
    const auto preset = slot < slotList.size() ? SurroundManager::sharedManager().presetAtIndex(uint64_t(slotList[slot])) : nullptr;
    cell["itemTitle"] = preset ? QString::fromStdString(preset->name().value_or("")) : QString();
  }
}

// Slot rows and the picture are ignored even if a tap gets this far. The editor receives the
// filter's model, which fixes where its choice is stored.
void OvCheckTypeViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {
  const int64_t kind = settingRow / 4;
  if (kind != kRowKindSurroundGroup && kind != kRowKindEqualizerGroup) return;
  selectedIndexPath_ = path;
  const bool surround = kind == kRowKindSurroundGroup;
  presentSlotEditor(*this, surround ? ViewTypeSurroundContents : ViewTypeEqualizerContents,
                    surround ? "IDS_LBL_SURROUND_CONTENTS" : "IDS_LBL_EQUALIZER_CONTENTS", deviceName_);
}

}  // namespace earphonesui
