// Qt's own texts are Chinese, as the program's are, whatever the system language.
#include "browser/PlatformTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class PlatformTranslationsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A panel installed in English, or the boot unit, which sets no language.
        qputenv("LC_ALL", "C.UTF-8");
        qputenv("LANG", "C.UTF-8");
        static int argc = 1;
        static char name[] = "test";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }

    static inline QApplication *app = nullptr;
};

TEST_F(PlatformTranslationsTest, ButtonsAndEngineTextsAreChineseUnderTheCLocale)
{
    ASSERT_EQ(QLocale::system().language(), QLocale::C);
    QObject owner;
    InstallPlatformTranslations(&owner);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // The engine's context menu entries come from its own catalogue.
    EXPECT_EQ(QCoreApplication::translate("RenderViewContextMenuQt", "Back"), QStringLiteral("后退"));
}

TEST_F(PlatformTranslationsTest, TranslatorsLeaveWithTheirOwner)
{
    {
        QObject owner;
        InstallPlatformTranslations(&owner);
    }
    EXPECT_EQ(QCoreApplication::translate("RenderViewContextMenuQt", "Back"), QStringLiteral("Back"));
}

} // namespace
