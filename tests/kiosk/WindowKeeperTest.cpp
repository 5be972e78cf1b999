// The locked kiosk window against the window manager's ways of hiding it, on a private X server under openbox,
// twm and none (QUV_X11_WM names which): each escape is undone within 2 s, and nothing is undone once the PIN was
// entered and full screen left.
#include "KioskTestSupport.h"
#include "X11Props.h"
#include "common/X11Window.h"
#include "items/ExitPin.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <cstdlib>

namespace {

const QString Pin = QStringLiteral("1357");

bool ManagerHasHints()
{
    return qEnvironmentVariable("QUV_X11_WM").startsWith(QLatin1String("openbox"));
}

bool HasManager()
{
    return !qEnvironmentVariable("QUV_X11_WM").isEmpty();
}

// Runs a tool as another client of the display would; its exit code.
int RunTool(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args);
}

QString Id(WId window)
{
    return QString::number(window);
}

QString RootProp(const char *property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-root", QString::fromLatin1(property)});
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
}

xcb_get_window_attributes_reply_t *Attributes(xcb_window_t window)
{
    xcb_connection_t *c = X11Connection();
    return xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
}

bool IsViewable(WId window)
{
    xcb_get_window_attributes_reply_t *attributes = Attributes(xcb_window_t(window));
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

// The highest viewable child of the root that shows something on the screen (openbox keeps a window of its own
// mapped off the screen).
xcb_window_t TopmostViewable()
{
    xcb_connection_t *c = X11Connection();
    const std::vector<xcb_window_t> stacking = X11Stacking(c);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) { // top first
        xcb_get_window_attributes_reply_t *attributes = Attributes(*it);
        const bool shows = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                           attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        if (!shows)
            continue;
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *it), nullptr);
        const bool onScreen = geometry && QRect(geometry->x, geometry->y, geometry->width, geometry->height)
                                              .intersects(QGuiApplication::primaryScreen()->geometry());
        std::free(geometry);
        if (onScreen)
            return *it;
    }
    return XCB_WINDOW_NONE;
}

bool IsOnTop(WId window)
{
    return TopmostViewable() == X11TopLevel(X11Connection(), xcb_window_t(window));
}

// The Motif hints let the manager iconify the window.
bool OffersIconify(WId window)
{
    const QStringList fields = XProp(window, "_MOTIF_WM_HINTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (fields.size() < 2 || !(fields[0].trimmed().toUInt(nullptr, 0) & 1))
        return true; // no functions given: all of them
    const uint functions = fields[1].trimmed().toUInt(nullptr, 0);
    return (functions & 1) || (functions & 8); // all but the ones named, or iconify named
}

// A request that a passer-by can make with the window manager's keys or menus, made as tools make it.
struct Escape {
    const char *Name;
    QString Program;
    std::function<QStringList(WId)> Args;
};

const std::vector<Escape> &Escapes()
{
    static const std::vector<Escape> escapes{
        {"iconify (WM_CHANGE_STATE)", "xdotool",
         [](WId w) {
             return QStringList{"windowminimize", Id(w)};
         }},
        {"show desktop", "wmctrl",
         [](WId) {
             return QStringList{"-k", "on"};
         }},
        {"switch of desktop", "xdotool",
         [](WId) {
             return QStringList{"set_desktop", "1"};
         }},
        {"send to another desktop", "xdotool",
         [](WId w) {
             return QStringList{"set_desktop_for_window", Id(w), "2"};
         }},
        {"unmapped by another client", "xdotool",
         [](WId w) {
             return QStringList{"windowunmap", Id(w)};
         }},
        {"moved and resized", "xdotool",
         [](WId w) {
             return QStringList{"windowsize", Id(w), "300", "200"};
         }},
    };
    return escapes;
}

// Counts, as they reach this program, the unmaps of one window and the changes of the root's desktop properties.
class HidingCounter : public QAbstractNativeEventFilter {
  public:
    explicit HidingCounter(WId window)
        : m_window(xcb_window_t(window)), m_showing(X11Atom(X11Connection(), "_NET_SHOWING_DESKTOP")),
          m_current(X11Atom(X11Connection(), "_NET_CURRENT_DESKTOP"))
    {
        qApp->installNativeEventFilter(this);
    }
    ~HidingCounter() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int type = event->response_type & 0x7f;
        if (type == XCB_UNMAP_NOTIFY && reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == m_window)
            ++Unmaps;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == X11Root(X11Connection()) && (notify->atom == m_showing || notify->atom == m_current))
                ++DesktopChanges;
        }
        return false;
    }

    int Unmaps = 0;
    int DesktopChanges = 0;

  private:
    xcb_window_t m_window;
    xcb_atom_t m_showing;
    xcb_atom_t m_current;
};

// The shipped openbox configuration is the manager here.
bool KioskOpenbox()
{
    return qEnvironmentVariable("QUV_X11_WM").contains(QLatin1String("openbox-kiosk.xml"));
}

class WindowKeeperTest : public KioskTestBase {
  protected:
    void SetUp() override
    {
        KioskTestBase::SetUp();
        if (QProcess::execute(QStringLiteral("wmctrl"), {"--version"}) != 0)
            GTEST_SKIP() << "wmctrl is not installed (scripts/install-deps installs it)";
    }

    void OpenLocked()
    {
        mgr->SysSetting.ExitPin = *HashExitPin(Pin);
        Open();
        ASSERT_TRUE(WaitFor([&] { return Kept(); }, 5000)) << Describe().toStdString();
    }

    // The kiosk's native window: the widget's own id stays the first one's when the view's first frame makes it anew.
    WId Kiosk() const { return window->windowHandle()->winId(); }

    // Mapped, covering the screen, on top and on every desktop.
    bool Kept()
    {
        const WId w = Kiosk();
        return IsViewable(w) && FrameGeometry(w) == window->screen()->geometry() && IsOnTop(w) &&
               XProp(w, "_NET_WM_DESKTOP") == QLatin1String("4294967295") &&
               (!ManagerHasHints() || HasFullScreenAndAbove(w));
    }

    QString Describe()
    {
        const WId w = Kiosk();
        const QRect frame = FrameGeometry(w);
        return QStringLiteral("viewable %1, frame %2,%3 %4x%5, on top %6 (0x%10 over 0x%11), desktop %7, state %8, "
                              "root desktop %9")
            .arg(IsViewable(w))
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(IsOnTop(w))
            .arg(XProp(w, "_NET_WM_DESKTOP"), XProp(w, "_NET_WM_STATE"), RootProp("_NET_CURRENT_DESKTOP"))
            .arg(TopmostViewable(), 0, 16)
            .arg(X11TopLevel(X11Connection(), xcb_window_t(w)), 0, 16);
    }

    // Leaves full screen with the PIN, as the person who has it does.
    void LeaveWithPin()
    {
        WhenPinAsked([](QWidget &dialog) { Enter(dialog, Pin); });
        window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
        ASSERT_FALSE(window->IsFullScreen());
        ASSERT_TRUE(WaitFor([&] { return IsViewable(Kiosk()); }, 5000));
        Pump(500);
    }
};

TEST_F(WindowKeeperTest, LockedKioskIsBackWithinTwoSecondsFromEachEscape)
{
    OpenLocked();
    EXPECT_FALSE(OffersIconify(Kiosk())) << XProp(Kiosk(), "_MOTIF_WM_HINTS").toStdString();
    for (const Escape &escape : Escapes()) {
        SCOPED_TRACE(escape.Name);
        const int status = RunTool(escape.Program, escape.Args(Kiosk()));
        if (ManagerHasHints()) { // without the hints nobody takes desktop requests, and tools refuse them
            EXPECT_EQ(status, 0);
        }
        Pump(100); // the manager acts
        EXPECT_TRUE(WaitFor([&] { return Kept(); }, 2000)) << Describe().toStdString();
        Pump(500);
        EXPECT_TRUE(Kept()) << "does not stay: " << Describe().toStdString();
        EXPECT_TRUE(window->IsFullScreen());
        RunTool(QStringLiteral("wmctrl"), {"-k", "off"});
        RunTool(QStringLiteral("xdotool"), {"set_desktop", "0"});
    }
}

// openbox's own keys (its default configuration) hide or leave the kiosk only for a moment; the shipped one
// binds none of them, so nothing is hidden, no desktop changes and no menu opens.
TEST_F(WindowKeeperTest, WindowManagerKeysLeaveTheKioskOnScreen)
{
    OpenLocked();
    window->activateWindow();
    Pump(500);
    HidingCounter counter(Kiosk());
    for (const char *key : {"super+d", "ctrl+alt+Right", "ctrl+alt+Left", "shift+alt+Right", "super+F2", "alt+space",
                            "alt+Tab", "ctrl+alt+Tab", "alt+Escape", "super+e", "super+shift+Right"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(RunTool(QStringLiteral("xdotool"), {"key", key}), 0);
        Pump(300);
        const bool menuOnTop = IsViewable(Kiosk()) && !IsOnTop(Kiosk());
        if (menuOnTop) // the window menu (Alt+Space): closed again
            RunTool(QStringLiteral("xdotool"), {"key", "Escape"});
        EXPECT_TRUE(WaitFor([&] { return Kept(); }, 2000)) << Describe().toStdString();
        if (KioskOpenbox()) {
            EXPECT_FALSE(menuOnTop);
        }
        window->activateWindow();
    }
    if (KioskOpenbox()) {
        EXPECT_EQ(counter.Unmaps, 0);
        EXPECT_EQ(counter.DesktopChanges, 0);
        EXPECT_EQ(RootProp("_NET_NUMBER_OF_DESKTOPS"), QStringLiteral("1"));
    }
    RunTool(QStringLiteral("xdotool"), {"set_desktop", "0"});
}

TEST_F(WindowKeeperTest, OwnDialogOverTheKioskStaysAboveItAndComesBackWithIt)
{
    OpenLocked();
    bool dialogOnTop = false;
    bool dialogBack = false;
    bool kioskBack = false;
    QString seen;
    WhenPinAsked([&](QWidget &dialog) {
        ASSERT_TRUE(WaitFor([&] { return IsViewable(dialog.windowHandle()->winId()); }, 5000));
        Pump(1000); // the keeper does not lift the kiosk over its own dialog
        dialogOnTop = IsOnTop(dialog.windowHandle()->winId());
        RunTool(QStringLiteral("xdotool"), {"windowminimize", Id(Kiosk())});
        Pump(100);
        kioskBack = WaitFor([&] { return IsViewable(Kiosk()) && IsViewable(dialog.windowHandle()->winId()); }, 2000);
        Pump(300);
        dialogBack = IsOnTop(dialog.windowHandle()->winId());
        seen = Describe();
        Cancel(dialog);
    });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_TRUE(dialogOnTop);
    EXPECT_TRUE(kioskBack) << seen.toStdString();
    EXPECT_TRUE(dialogBack) << seen.toStdString();
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_TRUE(WaitFor([&] { return Kept(); }, 2000)) << Describe().toStdString();
}

TEST_F(WindowKeeperTest, WithThePinEnteredAndFullScreenLeftTheWindowIsLeftAlone)
{
    OpenLocked();
    LeaveWithPin();
    const WId w = Kiosk();
    EXPECT_TRUE(OffersIconify(w)) << XProp(w, "_MOTIF_WM_HINTS").toStdString();
    if (ManagerHasHints()) {
        // On the desktop shown, as any other window.
        EXPECT_TRUE(WaitFor([&] { return XProp(w, "_NET_WM_DESKTOP") == RootProp("_NET_CURRENT_DESKTOP"); }, 2000))
            << XProp(w, "_NET_WM_DESKTOP").toStdString();
    }
    // Iconified under a manager; without one nothing iconifies, but an unmap by another client stays.
    if (HasManager())
        ASSERT_EQ(RunTool(QStringLiteral("xdotool"), {"windowminimize", Id(w)}), 0);
    else
        ASSERT_EQ(RunTool(QStringLiteral("xdotool"), {"windowunmap", Id(w)}), 0);
    EXPECT_TRUE(WaitFor([&] { return !IsViewable(w); }, 2000));
    Pump(2500);
    EXPECT_FALSE(IsViewable(w));
    if (HasManager()) {
        EXPECT_TRUE(window->isMinimized());
    }
}

} // namespace
