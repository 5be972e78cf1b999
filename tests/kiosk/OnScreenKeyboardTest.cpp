#include "KioskTestSupport.h"
#include "OnScreenKeyboard.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

struct CommandCase {
    const char *setting;
    const char *command;
};

TEST(KeyboardCommandTest, ReadsTheSetting)
{
    const CommandCase cases[] = {
        {"", ""},
        {"0", ""},
        {" 0 ", ""},
        {"1", "onboard --xid"},
        {"matchbox-keyboard --xid", "matchbox-keyboard --xid"},
    };
    for (const CommandCase &c : cases)
        EXPECT_EQ(KeyboardCommand(QString::fromUtf8(c.setting)), QString::fromUtf8(c.command)) << c.setting;
}

class OnScreenKeyboardTest : public KioskTestBase {
  protected:
    // The X window the fake keyboard made: its parent and size, read on a connection of the test's own.
    struct XWindowPlace {
        bool embedded = false; // its parent is not the root window any more
        QSize size;
    };
    static XWindowPlace PlaceOf(uint32_t id)
    {
        XWindowPlace place;
        xcb_connection_t *x11 = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11)).data->root;
        if (auto *tree = xcb_query_tree_reply(x11, xcb_query_tree(x11, id), nullptr)) {
            place.embedded = tree->parent != root;
            std::free(tree);
        }
        if (auto *geometry = xcb_get_geometry_reply(x11, xcb_get_geometry(x11, id), nullptr)) {
            place.size = QSize(geometry->width, geometry->height);
            std::free(geometry);
        }
        xcb_disconnect(x11);
        return place;
    }

    // Focuses the page's text field, or takes the focus off it.
    void FocusField(bool focus)
    {
        window->Browser()->setFocus();
        window->Browser()->page()->runJavaScript(focus ? QStringLiteral("document.getElementById('t').focus()")
                                                       : QStringLiteral("document.getElementById('t').blur()"));
    }
};

TEST_F(OnScreenKeyboardTest, ExternalKeyboardRunsWhileAPageFieldHasFocus)
{
    Open(false);
    window->activateWindow();
    TOnScreenKeyboard keyboard(QStringLiteral("sleep 600"), nullptr);
    Pump(300);
    EXPECT_FALSE(keyboard.IsShown()) << "nothing takes text yet";

    FocusField(true);
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000));
    FocusField(false);
    EXPECT_TRUE(WaitFor([&] { return !keyboard.IsShown(); }, 5000));
    FocusField(true);
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000)) << "shown again on the next field";
}

TEST_F(OnScreenKeyboardTest, ExternalKeyboardFollowsADialogsField)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *field = new QLineEdit(&dialog);
    auto *button = new QPushButton(QStringLiteral("确定"), &dialog);
    layout->addWidget(field);
    layout->addWidget(button);
    dialog.show();
    dialog.activateWindow();
    TOnScreenKeyboard keyboard(QStringLiteral("sleep 600"), nullptr);

    button->setFocus();
    Pump(300);
    EXPECT_FALSE(keyboard.IsShown());
    field->setFocus();
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000));
    button->setFocus();
    EXPECT_TRUE(WaitFor([&] { return !keyboard.IsShown(); }, 5000));
}

TEST_F(OnScreenKeyboardTest, EmbeddedKeyboardShowsInsideTheFullScreenKiosk)
{
    Open(true);
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 5000)); // a page without focus gives no field focus
    const QString idFile = dir.filePath(QStringLiteral("keyboard-id"));
    qputenv("FAKE_KEYBOARD_ID_FILE", idFile.toLocal8Bit());
    TOnScreenKeyboard keyboard(QStringLiteral(FAKE_KEYBOARD_PATH), window.get());
    Pump(300);
    FocusField(true);
    ASSERT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 10000));
    auto *embedded = window->findChild<QWidget *>(QStringLiteral("OnScreenKeyboard"));
    ASSERT_NE(embedded, nullptr);
    // Over the lower part of the kiosk, inside its window, so nothing can stack between them.
    EXPECT_EQ(embedded->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(embedded->width(), window->width());
    EXPECT_GT(embedded->height(), window->height() / 4);
    EXPECT_LT(embedded->height(), window->height() / 2);
    EXPECT_FALSE(QApplication::focusWidget() == embedded) << "typing stays in the field";
    // The program's own window went into the kiosk's and fills its part.
    QFile idText(idFile);
    ASSERT_TRUE(idText.open(QIODevice::ReadOnly));
    const uint32_t keyboardId = idText.readAll().trimmed().toUInt();
    EXPECT_TRUE(WaitFor([&] { return PlaceOf(keyboardId).embedded; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return PlaceOf(keyboardId).size == embedded->size(); }, 5000))
        << PlaceOf(keyboardId).size.width() << "x" << PlaceOf(keyboardId).size.height();

    FocusField(false);
    EXPECT_TRUE(WaitFor([&] { return !keyboard.IsShown(); }, 5000));
    FocusField(true);
    EXPECT_TRUE(WaitFor([&] { return keyboard.IsShown(); }, 5000));
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("OnScreenKeyboard")), embedded) << "the program stayed";
}

TEST_F(OnScreenKeyboardTest, MissingKeyboardProgramIsNotFatal)
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    TOnScreenKeyboard keyboard(QStringLiteral("/nonexistent/keyboard --big"), nullptr);
    field.setFocus();
    Pump(500);
    EXPECT_FALSE(keyboard.IsShown());
}

} // namespace
