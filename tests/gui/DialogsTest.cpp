#include "app/pDialogs.h"
#include "app/pLang.h"
#include "app/pQtLang.h"
#include "app/pSmtpLoginDlg.h"
#include "foundation/pLog.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace paxid {
namespace {

TEST(DialogsTest, AboutShowsTheInstanceAndTranslates) {
    TfAbout about;
    EXPECT_EQ(about.windowTitle(), " About");
    EXPECT_EQ(about.InstanceLabel()->text(), "Instance: " + QString::number(InstanceNumber()));
    TLang lang;
    lang.LoadFromFile(std::string(PAXID_SOURCE_DIR) + "/data/lang/ENG.lng");
    TranslateWidget(lang, about);
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.findChild<QPushButton*>("bFiles")->text(), "Files");
}

// The mail server's login speaks the chosen language; the server shown is
// the one asking, whatever the language.
TEST(DialogsTest, MailServerLoginTranslates) {
    TLang lang;
    lang.LoadFromFile(std::string(PAXID_SOURCE_DIR) + "/data/lang/SLO.lng");
    TfSmtpLoginDlg login;
    login.Prepare("smtp://mail.example:587", true, &lang);
    EXPECT_EQ(login.windowTitle(), QString::fromUtf8("Prijava na poštni strežnik"));
    EXPECT_EQ(login.lblUser->text(), "Uporabnik");
    EXPECT_EQ(login.lblPassword->text(), "Geslo");
    EXPECT_EQ(login.findChild<QCheckBox*>("cbRemember")->text(), "Zapomni si prijavo");
    EXPECT_NE(login.lblServer->text().indexOf("mail.example"), -1);
}

TEST(DialogsTest, VersionListStartsWithTheProgram) {
    TfVerInfo info;
    QTreeWidget* list = info.List();
    ASSERT_GE(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), "Filename");
    EXPECT_EQ(list->headerItem()->text(2), "Full Filename");
    // The first row is this very program with its full path.
    EXPECT_TRUE(list->topLevelItem(0)->text(2).endsWith(list->topLevelItem(0)->text(0)));
}

TEST(DialogsTest, OpenServerStartsWithAnAddressPrefix) {
    TfOpenServerDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Open");
    EXPECT_EQ(dialog.URLEdit()->text(), "http://");
    EXPECT_EQ(dialog.findChild<QLabel*>("Label1")->text(), "URL");
}

}  // namespace
}  // namespace paxid
