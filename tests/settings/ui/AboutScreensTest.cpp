// The about, contact, licence and privacy screens, and the web links of the settings screens:
// the product list from the string tables (count, badges) with the pages set for them, the phone numbers shown only
// where the table's locale has them and copied from their dialog, the licence and privacy texts,
// and only web addresses ever handed to the desktop.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/LocalizedString.h"
#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/about/AboutProducts.h"
#include "settings/ui/about/OvAboutBrevantViewController.h"
#include "settings/ui/about/OvContactUsViewController.h"
#include "settings/ui/about/TextDocumentScreens.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using namespace settingsui;

namespace {

TEST(AboutProducts, CountBadgesAndNewFlagReadFromTheirTexts) {
  struct Count {
    const char* text;
    int count;
  } counts[] = {{"3", 3}, {" 4 ", 4}, {"0", 0}, {"x", 0}, {"", 0}, {"-2", 0}, {"2.5", 0}};
  for (const Count& c : counts) EXPECT_EQ(productCount(QString::fromUtf8(c.text)), c.count) << c.text;

  struct Badge {
    const char* text;
    bool shown;
    const char* image;
  } badges[] = {{"0", false, ""},     {"1", true, "top_logo_highreso_s"}, {"2", true, "highres"},
                {"3", true, "digital"}, {"4", true, ""},                   {"x", false, ""}};
  for (const Badge& b : badges) {
    const ProductBadge badge = highResolutionBadge(QString::fromUtf8(b.text));
    EXPECT_EQ(badge.shown, b.shown) << b.text;
    EXPECT_EQ(badge.image, QString::fromUtf8(b.image)) << b.text;
  }
  for (const char* yes : {"true", "TRUE", "1", "yes"}) EXPECT_TRUE(readsAsTrue(QString::fromUtf8(yes))) << yes;
  for (const char* no : {"false", "0", "", "new"}) EXPECT_FALSE(readsAsTrue(QString::fromUtf8(no))) << no;

  const auto records = productRecords(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].keys[ProductRecord::kHighReso], "IDS_LBL_ABOUT_PRODUCT_2_HIGHRESO");
}

TEST(AboutProducts, EveryProductTextExistsInBothLanguages) {
  for (const char* language : {"ja", "en"}) {
    platform::setPreferredLanguage(language);
    const int count = productCount(ui::Strings::ids("IDS_LBL_ABOUT_PRODUCT_COUNT"));
    EXPECT_GT(count, 0) << language;
    for (const ProductRecord& record : productRecords(count))
      for (const QString& key : record.keys)
        // A missing key shows as itself.
        EXPECT_NE(ui::Strings::ids(key.toUtf8().constData()), key) << language << " " << key.toStdString();
  }
}

TEST(ExternalUrl, OnlyWebAddressesReachTheDesktop) {
  std::vector<QString> opened;
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {{"https://orvalo.example/", true},
               {" http://orvalo.example/a?b=1 ", true},
               {"HTTPS://Orvalo.Example/", true},
               {"file:///etc/passwd", false},
               {"file:///usr/share/applications/x.desktop", false},
               {"smb://server/share", false},
               {"tel:0355550100", false},
               {"", false},
               {"https://", false},
               {"javascript:alert(1)", false},
               {"/usr/bin/xterm", false}};
  for (const Case& c : cases) EXPECT_EQ(ui::openExternalUrl(QString::fromUtf8(c.url)), c.opens) << c.url;
  EXPECT_EQ(opened.size(), 3u);
  ui::installExternalUrlOpener({});
}

class AboutScreens : public settingstest::ScreenTest {};

TEST_F(AboutScreens, TheAboutListShowsTheInformationRowThenEachProductWithAPageWhichOpensIt) {
  // No product page set: the information row alone, no product row that would open nothing.
  auto* bare = root(new OvAboutBrevantViewController);
  ASSERT_EQ(bare->numberOfRows(0), 1);
  EXPECT_EQ(bare->cellKind({0, 0}), "ProductInfoCell");
  EXPECT_EQ(bare->cellData({0, 0}).toMap().value("title").toString(), OvAboutBrevantViewController::infoText());
  EXPECT_TRUE(OvAboutBrevantViewController::infoText().contains(ui::Strings::ids("CFBundleDisplayName")));
  EXPECT_GE(productCount(ui::Strings::ids("IDS_LBL_ABOUT_PRODUCT_COUNT")), 3);

  // The second product's page set: its row, with its texts, opens that page.
  settingstest::ScopedEnv page("ORVALO_PRODUCT_URL_2", "https://maker.test/p2");
  auto* screen = root(new OvAboutBrevantViewController);
  ASSERT_EQ(screen->numberOfRows(0), 2);
  const QVariantMap second = screen->cellData({0, 1}).toMap();
  EXPECT_EQ(second.value("name").toString(), ui::Strings::ids("IDS_LBL_ABOUT_PRODUCT_2_NAME"));
  EXPECT_EQ(second.value("url").toString(), "https://maker.test/p2");

  // The information row only deselects; a product opens its page.
  EXPECT_FALSE(screen->isRowEnabled({0, 0}));
  screen->didSelectRow({0, 0});
  EXPECT_TRUE(opened.empty());
  screen->didSelectRow({0, 1});
  EXPECT_EQ(opened, std::vector<QString>{"https://maker.test/p2"});
}

// Each product row shows its high-resolution badge as that badge's image, beside the "NEW" mark
// or alone, and nothing in the badge's place for a number without art; the headers read as
// written, without a line under them.
TEST_F(AboutScreens, ProductBadgesAreTheirImagesAndHeadersReadAsWritten) {
  auto* screen = root(new OvAboutBrevantViewController);
  screen->loadViewIfNeeded();
  const ui::CellRenderer& product = screen->tableView()->renderer(QStringLiteral("ProductCell"));
  struct Case {
    const char* image;
    bool newShown;
  } cases[] = {{"top_logo_highreso_s", false}, {"highres", true}, {"digital", false}, {"digital", true}};
  for (const Case& c : cases) {
    const QString image = QString::fromLatin1(c.image);
    QImage painted(375, OvAboutBrevantViewController::kProductCellHeight, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::white);
    QPainter painter(&painted);
    const QVariantMap row{{"highResoShown", true}, {"highResoImage", image}, {"newShown", c.newShown}};
    product.paint(painter, painted.rect(), row, {});
    painter.end();
    const QRect badge = OvAboutBrevantViewController::badgeRect(painted.rect(), image, c.newShown);
    ASSERT_FALSE(badge.isEmpty()) << c.image;
    QImage expected(badge.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    QPainter(&expected).drawPixmap(expected.rect(), ui::ImageStore::named(image, badge.size()));
    EXPECT_EQ(painted.copy(badge), expected) << c.image;
    EXPECT_NE(expected, [&] {
      QImage blank = expected;
      blank.fill(Qt::white);
      return blank;
    }()) << "the art is there: " << c.image;
  }
  EXPECT_TRUE(OvAboutBrevantViewController::badgeRect(QRect(0, 0, 375, 85), QStringLiteral("none"), false).isEmpty());

  // The about header: its text as written, on its band, no line at its foot.
  const ui::CellRenderer& header = screen->tableView()->renderer(QStringLiteral("header"));
  const auto paintHeader = [&](const QString& title) {
    QImage image(375, OvAboutBrevantViewController::kHeaderHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    header.paint(painter, image.rect(), title, {});
    return image;
  };
  EXPECT_NE(paintHeader(QStringLiteral("About")), paintHeader(QStringLiteral("ABOUT")));
  const QImage band = paintHeader(QString());
  EXPECT_EQ(band.pixelColor(200, band.height() - 1), band.pixelColor(200, 2));

  OvContactUsViewController contact;
  bool found = false;
  for (QLabel* label : contact.findChildren<QLabel*>())
    found = found || label->text() == ui::Strings::ids("IDS_LBL_CONTACTUS_HEADER_1");
  EXPECT_TRUE(found);
}

TEST_F(AboutScreens, PhoneNumbersShowByLocaleAndTheirDialogCopiesTheNumber) {
  OvContactUsViewController screen;
  screen.resize(375, 600);
  screen.show();
  ContactUsCell* cell = screen.contactUsCell();
  // English table: no numbers, and the area takes no room.
  EXPECT_FALSE(cell->oPhoneArea()->isVisible());
  EXPECT_EQ(cell->oPhoneArea()->maximumHeight(), 0);
  cell->applyLocalize(1);
  EXPECT_TRUE(cell->oPhoneArea()->isVisible());
  EXPECT_EQ(cell->oGeneralPhoneBtn()->text(), ui::Strings::ids("IDS_LBL_CONTACTUS_GENERALPHONE_TEL"));
  // A value the tables do not use leaves the area as it is.
  cell->applyLocalize(7);
  EXPECT_TRUE(cell->oPhoneArea()->isVisible());

  struct Phone {
    const char* text;
    const char* number;  // nullptr: none offered
  } phones[] = {{"03-5555-0100(代表)", "03-5555-0100"}, {"050-5555-0123 (MB)", "050-5555-0123"},
                {"(HQ)", nullptr}, {"12", nullptr}, {"", nullptr}, {"    (HQ)", nullptr}};
  for (const Phone& p : phones) {
    const auto number = phoneNumberFromText(QString::fromUtf8(p.text));
    EXPECT_EQ(number.has_value(), p.number != nullptr) << p.text;
    if (number && p.number) {
      EXPECT_EQ(*number, QString::fromUtf8(p.number));
    }
  }

  EXPECT_EQ(OvContactUsViewController::showPhoneNumber(QStringLiteral("12")), nullptr);
  QGuiApplication::clipboard()->clear();
  cell->oGeneralPhoneBtn()->setText(QStringLiteral("03-5555-0100(代表)"));
  cell->oGeneralPhoneBtn()->click();
  auto dialogs = shown<OKCancelDialogView>();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->oTitleLbl()->text(), "03-5555-0100");
  dialogs[0]->cancel();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  cell->oGeneralPhoneBtn()->click();
  dialogs = shown<OKCancelDialogView>();
  ASSERT_EQ(dialogs.size(), 1u);
  dialogs[0]->deleteAction();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "03-5555-0100");

  // No contact page set: no form link.
  EXPECT_TRUE(cell->oFormBtn()->isHidden());
}

TEST_F(AboutScreens, TheContactFormLinkOpensTheContactPageSet) {
  settingstest::ScopedEnv contact("ORVALO_CONTACT_URL", "https://maker.test/contact/");
  OvContactUsViewController screen;
  screen.resize(375, 600);
  screen.show();
  QPushButton* form = screen.contactUsCell()->oFormBtn();
  ASSERT_TRUE(form->isVisible());
  EXPECT_EQ(form->text(), "https://maker.test/contact/");
  EXPECT_TRUE(form->font().underline());
  form->click();
  EXPECT_EQ(opened, std::vector<QString>{"https://maker.test/contact/"});
}

TEST_F(AboutScreens, LicenceAndPrivacyShowTheirResourceUnlessATextWasSetFirst) {
  OvLicenseViewController licence;
  licence.loadViewIfNeeded();
  EXPECT_TRUE(licence.oTextView()->toPlainText().contains("SQLite"));
  OvPrivacyPolicyViewController privacy;
  privacy.loadViewIfNeeded();
  EXPECT_TRUE(privacy.oTextView()->toPlainText().contains("Privacy policy"));

  OvLicenseViewController preset;
  preset.setLicense(QStringLiteral("Only this"));
  preset.loadViewIfNeeded();
  EXPECT_EQ(preset.oTextView()->toPlainText(), "Only this");
  // Loaded once: a later text does not replace what shows.
  preset.setLicense(QStringLiteral("Later"));
  preset.loadViewIfNeeded();
  EXPECT_EQ(preset.oTextView()->toPlainText(), "Only this");
}

}  // namespace
