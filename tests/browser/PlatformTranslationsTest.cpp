// Qt's own texts follow the system language through Qt's translations.
#include "PlatformTranslations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class PlatformTranslationsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }

    static inline QApplication *app = nullptr;
};

TEST_F(PlatformTranslationsTest, ChineseSystemGetsChineseButtonsAndEngineTexts)
{
    QObject owner;
    InstallPlatformTranslations(&owner, QLocale(QLocale::Chinese, QLocale::China));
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
        InstallPlatformTranslations(&owner, QLocale(QLocale::Chinese, QLocale::China));
    }
    EXPECT_EQ(QCoreApplication::translate("RenderViewContextMenuQt", "Back"), QStringLiteral("Back"));
}

} // namespace
