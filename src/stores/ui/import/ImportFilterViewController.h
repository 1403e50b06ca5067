// The period choice of a store's purchase list: the last six months or one calendar year (from
// this year down to the store's first), and signing out of the store. A new period is stored
// and empties the client's lists so that the list loads afresh; signing out forgets the session
// and the period, says so, then goes back to the screen that opened the list.
#pragma once

#include <QStringList>
#include <vector>

#include "shell/list/OvTableViewController.h"
#include "stores/ui/import/StoreScreenEnvironment.h"

namespace storesui {

class ImportFilterBase : public shell::OvTableViewController {
  Q_OBJECT
 public:
  static constexpr int kSectionHeaderHeight = 30;

  explicit ImportFilterBase(QWidget* parent = nullptr);
  ~ImportFilterBase() override;

  // Rebuilds the rows for today's year.
  void updateFilterList();
  const std::vector<QStringList>& dataSource() const { return dataSource_; }
  int nowYear() const;
  // The first year a row is offered for.
  virtual int lowestYear() const = 0;

  int numberOfSections() const override { return int(dataSource_.size()); }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return kSectionHeaderHeight; }
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  bool isShowSectionHeader() const override { return true; }
  void viewDidLoad() override;
  void willAppear(bool animated) override;

  virtual int64_t storedYear() const = 0;
  virtual void setStoredYear(int64_t year) = 0;
  virtual void clearLists() = 0;
  // Forgets the session (and tells the store where it has a log-out).
  virtual void signOutOfStore() = 0;
  virtual const char* closeNotification() const = 0;
  virtual bool titleUsesLabelColor() const { return false; }

 private:
  void chooseYear(int64_t year);
  void signOut();

  std::vector<QStringList> dataSource_;
};

class ImportFilterViewController final : public ImportFilterBase {
  Q_OBJECT
 public:
  using ImportFilterBase::ImportFilterBase;
  int lowestYear() const override { return 2012; }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportFilterViewController"); }
  int64_t storedYear() const override;
  void setStoredYear(int64_t year) override;
  void clearLists() override;
  void signOutOfStore() override;
  const char* closeNotification() const override;
};

class ImportEOrvaloFilterViewController final : public ImportFilterBase {
  Q_OBJECT
 public:
  using ImportFilterBase::ImportFilterBase;
  int lowestYear() const override { return 2016; }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportEOrvaloFilterViewController"); }
  int64_t storedYear() const override;
  void setStoredYear(int64_t year) override;
  void clearLists() override;
  void signOutOfStore() override;
  const char* closeNotification() const override;
};

class ImportOtotoyFilterViewController final : public ImportFilterBase {
  Q_OBJECT
 public:
  using ImportFilterBase::ImportFilterBase;
  int lowestYear() const override { return 2016; }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportOtotoyFilterViewController"); }
  int64_t storedYear() const override;
  void setStoredYear(int64_t year) override;
  void clearLists() override;
  void signOutOfStore() override;
  const char* closeNotification() const override;
  bool titleUsesLabelColor() const override { return true; }
};

}  // namespace storesui
