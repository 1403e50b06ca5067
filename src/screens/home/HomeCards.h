// The cards of the home screen's rows: the last-played header, the hi-res shortcut, the two
// streaming services, the three stores with the import setting, and the special content.
// Each card with buttons sends what was tapped to its cellDelegate (the home screen, which
// outlives its rows).
#pragma once

#include <QFrame>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

#include "screens/home/OtherServiceModel.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace screens {

class HomeCardDelegate {
 public:
  virtual ~HomeCardDelegate() = default;
  virtual void onClickHiResSongsButton() {}
  virtual void didPressedOnSpotifyButtonAction(QObject* sender) {}
  virtual void didPressedOnAppleMusicButtonAction(QObject* sender) {}
  virtual void didPressedOnMoraCellAction() {}
  virtual void didPressedOnEOrvaloCellAction() {}
  virtual void didPressedOnOtotoyCellAction() {}
  virtual void didPressedOnImportMediaAction() {}
  virtual void onClickSpecialContentButton() {}
};

// The title row of the last played song.
class OvHomeHeaderTableViewCell : public QFrame {
  Q_OBJECT
 public:
  explicit OvHomeHeaderTableViewCell(QWidget* parent = nullptr);
  void setCellinformation(const QString& text);
  QLabel* headerLbl() const { return headerLbl_; }

 private:
  QLabel* headerLbl_;
};

// A card: a grey title band over its content.
class HomeCard : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 34;
  static constexpr int kMaxContentWidth = 640;

  explicit HomeCard(QWidget* parent = nullptr);
  QLabel* headerLabel() const { return headerLabel_; }
  QWidget* headerTitleView() const { return headerTitleView_; }
  HomeCardDelegate* cellDelegate() const { return cellDelegate_; }
  void setCellDelegate(HomeCardDelegate* delegate) { cellDelegate_ = delegate; }

 protected:
  QVBoxLayout* body() const { return body_; }

 private:
  QWidget* headerTitleView_;
  QLabel* headerLabel_;
  QVBoxLayout* body_;
  HomeCardDelegate* cellDelegate_ = nullptr;
};

// The shortcut into the imported hi-res library, with a link to the how-to page.
class CommonTableViewCell : public HomeCard {
  Q_OBJECT
 public:
  explicit CommonTableViewCell(QWidget* parent = nullptr);
  void setCellFormation(const QString& title, const QString& imageName, int row);
  void onClickHiResSongsButton();
  void onClickHowToInsertHiResSongsButton();

  QPushButton* hiResSongsLevel() const { return hiResSongsLevel_; }
  QPushButton* linkBottomLabel() const { return linkBottomLabel_; }
  QLabel* howToTransferMusicLvl() const { return howToTransferMusicLvl_; }

 private:
  QPushButton* hiResSongsLevel_;
  QLabel* howToTransferMusicLvl_;
  QPushButton* linkBottomLabel_;
};

// The two streaming services.
class AppleMusicTableViewCell : public HomeCard {
  Q_OBJECT
 public:
  explicit AppleMusicTableViewCell(QWidget* parent = nullptr);
  void spotifyButtonAction();
  void appleMusicButtonAction();
  QPushButton* spotifyView() const { return spotifyView_; }
  QPushButton* appleMusicView() const { return appleMusicView_; }

 private:
  QPushButton* spotifyView_;
  QPushButton* appleMusicView_;
};

// The three stores as tiles in their own colours, and the import setting.
class OtherSoundServiceTableViewCell : public HomeCard {
  Q_OBJECT
 public:
  explicit OtherSoundServiceTableViewCell(QWidget* parent = nullptr);
  void setCellInformation(const QString& title);
  void onClickMora();
  void onClickOrvalo();
  void onClickOtotoy();
  void onClickSettingRowImportMedia();

  // The store tiles in the model's order (mora, e-orvalo, OTOTOY).
  const std::vector<QPushButton*>& serviceTiles() const { return tiles_; }
  // The side of a store's logo on its tile.
  static constexpr QSize kStoreLogoSize{90, 36};
  QPushButton* importMediaButton() const { return importMediaButton_; }

 private:
  std::vector<QPushButton*> tiles_;
  QPushButton* importMediaButton_;
};

// The special content (demo songs).
class SpecialContentTableViewCell : public HomeCard {
  Q_OBJECT
 public:
  explicit SpecialContentTableViewCell(QWidget* parent = nullptr);
  void setCellinformation(const QString& title);
  void onClickSpecialContentBtn();
  QPushButton* specialContentButton() const { return button_; }

 private:
  QPushButton* button_;
};

// The quick functions' card until their own is installed: the title and the settings button.
class QuickFunctionPlaceholderCard : public HomeCard {
  Q_OBJECT
 public:
  explicit QuickFunctionPlaceholderCard(std::function<void()> showQuickSetting, QWidget* parent = nullptr);
  QPushButton* settingButton() const { return settingButton_; }

 private:
  QPushButton* settingButton_;
};

}  // namespace screens
