/*
 * Tests the on-screen keyboard setting and the external program it can name. The setting is a
 * plain text-to-value table. The program tests move the focus between text fields and other
 * places, in a page and in a dialog, and poll until the keyboard object reports that it is shown
 * or hidden. The last test reads the X server's window stack to see that the program's window lies
 * above the full-screen kiosk.
 */
#include "KioskTestSupport.h"
#include "common/X11Window.h"
#include "kiosk/KeyboardProgram.h"
#include "kiosk/KeyboardSetting.h"

#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

namespace {

// One raw setting text with the kind and command it must give; the command stays empty unless the
// kind is Program.
struct SettingCase {
    const char *value;
    KeyboardKind kind;
    const char *command;
};

TEST(KeyboardSettingTest, ReadsTheValue)
{
    // Blanks and a carriage return around the value are dropped before it is judged: " 1\r" means
    // the built-in keyboard, not a program of that name. Blanks inside a command stay, as they
    // separate its arguments.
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
        // The web view needs the widget focus as well as the script's focus on the field, since a
        // field in an unfocused view takes no typing.
        window->Browser()->setFocus();
        window->Browser()->page()->runJavaScript(focus ? QStringLiteral("document.getElementById('t').focus()")
                                                       : QStringLiteral("document.getElementById('t').blur()"));
    }
};

TEST_F(KeyboardProgramTest, RunsWhileAPageFieldHasFocus)
{
    Open(false);
    window->activateWindow();
    // sleep opens no window and outlasts the test, so IsShown can follow the focus here without
    // any window to look for.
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
    // No kiosk window is opened, so the keyboard has to follow the focus of ordinary Qt widgets
    // too, not just a page's fields.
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
    // Leaves time for the failed start to be noticed. The field has the focus, so the missing
    // program is what keeps IsShown false.
    Pump(500);
    EXPECT_FALSE(keyboard.IsShown());
}

// True when window, or a child of it (a window manager's frame holds its client), is named name.
bool HoldsWindowNamed(xcb_connection_t *c, xcb_window_t window, const QByteArray &name)
{
    // The window itself is a candidate for when no manager frames it. Just its direct children are
    // added, so a client nested deeper in a frame would not be found.
    std::vector<xcb_window_t> candidates{window};
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        candidates.insert(candidates.end(), children, children + xcb_query_tree_children_length(tree));
        // The child list points into this reply, so it is freed after the copy; xcb leaves freeing
        // replies to the caller.
        std::free(tree);
    }
    for (const xcb_window_t candidate : candidates) {
        // The length counts 32-bit units, so up to 256 bytes of the name are read. A name stored
        // as another type than STRING comes back empty and does not match.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, candidate, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
        const bool named = reply && QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                               xcb_get_property_value_length(reply)) == name;
        std::free(reply);
        if (named)
            return true;
    }
    return false;
}

// The program's window would open under the full-screen kiosk: it goes above it.
TEST_F(KeyboardProgramTest, ItsWindowShowsAboveTheFullScreenKiosk)
{
    xcb_connection_t *const c = X11Connection();
    if (!c)
        GTEST_SKIP() << "needs X11";
    Open(true);
    window->activateWindow();
    Pump(500);
    TKeyboardProgram keyboard(QStringLiteral(WINDOW_PROGRAM_PATH), window.get());
    FocusField(true);
    const auto aboveKiosk = [&] {
        // Looked up again on each poll, because the top-level window can change when a manager
        // frames the kiosk.
        const xcb_window_t kiosk = X11TopLevel(c, xcb_window_t(window->windowHandle()->winId()));
        const std::vector<xcb_window_t> stack = X11Stacking(c);
        const auto kioskAt = std::find(stack.begin(), stack.end(), kiosk);
        // The stack runs from bottom to top, so what follows the kiosk lies above it. The end
        // check has to come first, as kioskAt + 1 is not valid at the end.
        return kioskAt != stack.end() && std::any_of(kioskAt + 1, stack.end(), [&](xcb_window_t top) {
                   return HoldsWindowNamed(c, top, "keyboard-program");
               });
    };
    EXPECT_TRUE(WaitFor(aboveKiosk, 10000)) << "the keyboard program's window is not above the kiosk";
    // The kiosk taking the focus back comes over it under a window manager; the program's window goes above again.
    window->activateWindow();
    window->raise();
    // A fixed pause and then a single check, unlike the polling above: the window must be on top
    // once things have settled, not just for a moment.
    Pump(1500);
    EXPECT_TRUE(aboveKiosk()) << "and stays there";
    EXPECT_TRUE(window->IsFullScreen());
}

} // namespace
