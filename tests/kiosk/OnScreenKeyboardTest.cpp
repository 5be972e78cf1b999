#include "KeyboardProgram.h"
#include "KeyboardSetting.h"
#include "KioskTestSupport.h"

#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

struct SettingCase {
    const char *value;
    KeyboardKind kind;
    const char *command;
};

TEST(KeyboardSettingTest, ReadsTheValue)
{
    const SettingCase cases[] = {
        {"", KeyboardKind::None, ""},
        {"0", KeyboardKind::None, ""},
        {" 0 ", KeyboardKind::None, ""},
        {"1", KeyboardKind::BuiltIn, ""},
        {" 1\r", KeyboardKind::BuiltIn, ""},
        {"matchbox-keyboard --xid", KeyboardKind::Program, "matchbox-keyboard --xid"},
        {" onboard ", KeyboardKind::Program, "onboard"},
    };
    for (const SettingCase &c : cases) {
        const TKeyboardSetting setting = ReadKeyboardSetting(QString::fromUtf8(c.value));
        EXPECT_EQ(setting.Kind, c.kind) << c.value;
        EXPECT_EQ(setting.Command, QString::fromUtf8(c.command)) << c.value;
    }
}

class KeyboardProgramTest : public KioskTestBase {
  protected:
    // Focuses the page's text field, or takes the focus off it.
    void FocusField(bool focus)
    {
        window->Browser()->setFocus();
        window->Browser()->page()->runJavaScript(focus ? QStringLiteral("document.getElementById('t').focus()")
                                                       : QStringLiteral("document.getElementById('t').blur()"));
    }
};

TEST_F(KeyboardProgramTest, RunsWhileAPageFieldHasFocus)
{
    Open(false);
    window->activateWindow();
    TKeyboardProgram keyboard(QStringLiteral("sleep 600"));
    Pump(300);
    EXPECT_FALSE(keyboard.IsShown()) << "nothing takes text yet";

    FocusField(true);
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000));
    FocusField(false);
    EXPECT_TRUE(WaitFor([&] { return !keyboard.IsShown(); }, 5000));
    FocusField(true);
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000)) << "shown again on the next field";
}

TEST_F(KeyboardProgramTest, FollowsADialogsField)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *field = new QLineEdit(&dialog);
    auto *button = new QPushButton(QStringLiteral("确定"), &dialog);
    layout->addWidget(field);
    layout->addWidget(button);
    dialog.show();
    dialog.activateWindow();
    TKeyboardProgram keyboard(QStringLiteral("sleep 600"));

    button->setFocus();
    Pump(300);
    EXPECT_FALSE(keyboard.IsShown());
    field->setFocus();
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000));
    button->setFocus();
    EXPECT_TRUE(WaitFor([&] { return !keyboard.IsShown(); }, 5000));
}

TEST_F(KeyboardProgramTest, MissingProgramIsNotFatal)
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    TKeyboardProgram keyboard(QStringLiteral("/nonexistent/keyboard --big"));
    field.setFocus();
    Pump(500);
    EXPECT_FALSE(keyboard.IsShown());
}

} // namespace
