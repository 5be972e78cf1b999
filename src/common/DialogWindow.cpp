#include "DialogWindow.h"

#include "FixedSizeHold.h"
#include "TouchSize.h"
#include "X11Window.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr int KeepCheckMs = 250;

// Motif hints: functions and decorations given; of the functions only close; of the decorations only the border.
// Without a title bar no manager can offer minimise or maximise on it (openbox ignores the functions for those).
constexpr uint32_t MotifFlags = 1 | 2;
constexpr uint32_t MotifFunctionClose = 32;
constexpr uint32_t MotifDecorationBorder = 2;

// The label with the longest text, or null.
QLabel *LongestLabel(QDialog &dialog)
{
    QLabel *longest = nullptr;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!longest || label->text().size() > longest->text().size())
            longest = label;
    }
    return longest && !longest->text().isEmpty() ? longest : nullptr;
}

// Puts a label into a scroll area where the label stood, so that a text taller than the screen scrolls; the area
// takes the room that the rest of the dialog leaves (a message box sizes itself anew to what its layout needs).
void ScrollLabel(QDialog &dialog, QLabel &label, const QSize &room)
{
    const int rest = dialog.height() - label.height();
    for (QLayout *layout : dialog.findChildren<QLayout *>()) {
        if (layout->indexOf(&label) < 0)
            continue;
        auto *scroll = new QScrollArea(label.parentWidget());
        scroll->setObjectName(QStringLiteral("dialogTextScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        label.setWordWrap(true);
        scroll->setMinimumSize(
            std::min(label.width() + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent), room.width()),
            std::max(TouchTargetPixels, room.height() - rest));
        delete layout->replaceWidget(&label, scroll);
        scroll->setWidget(&label);
        scroll->show();
        return;
    }
}

// The program's full-screen windows and the dialog's owner: what the dialog must stay above.
QList<QWidget *> KioskWindows(const QWidget &dialog)
{
    QList<QWidget *> windows;
    if (QWidget *owner = dialog.parentWidget())
        windows << owner->window();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != &dialog && widget->isVisible() && widget->isFullScreen() && !windows.contains(widget))
            windows << widget;
    }
    return windows;
}

bool IsViewable(xcb_connection_t *c, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Watches one dialog while it shows; owned by the dialog.
class TDialogKeeper : public QObject {
  public:
    explicit TDialogKeeper(QDialog &dialog) : QObject(&dialog), m_dialog(dialog)
    {
        m_check.setInterval(KeepCheckMs);
        connect(&m_check, &QTimer::timeout, this, &TDialogKeeper::Check);
        dialog.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_dialog)
            return false;
        switch (event->type()) {
        case QEvent::Show: // the native window exists and is not mapped yet
            WriteMotifHints();
            m_check.start();
            break;
        case QEvent::Hide:
            if (!event->spontaneous()) {
                m_check.stop();
                m_wasViewable = false;
            }
            break;
        case QEvent::WindowStateChange:
            if (m_dialog.isMinimized())
                QTimer::singleShot(0, this, &TDialogKeeper::Check);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    void WriteMotifHints()
    {
        xcb_connection_t *const c = X11Connection();
        if (!c || !m_dialog.windowHandle())
            return;
        const uint32_t hints[5] = {MotifFlags, MotifFunctionClose, MotifDecorationBorder, 0, 0};
        const xcb_atom_t atom = X11Atom(c, "_MOTIF_WM_HINTS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(m_dialog.winId()), atom, atom, 32, 5, hints);
        xcb_flush(c);
    }

    void Check()
    {
        if (!m_dialog.isVisible()) {
            m_check.stop();
            return;
        }
        xcb_connection_t *const c = X11Connection();
        const xcb_window_t window = c ? xcb_window_t(m_dialog.winId()) : 0;
        bool iconified = m_dialog.isMinimized();
        if (c) {
            // The manager maps a new window a moment after Qt asked; unmapped only counts once it was on screen.
            const bool viewable = IsViewable(c, window);
            iconified = iconified || (m_wasViewable && !viewable);
            m_wasViewable = m_wasViewable || viewable;
        }
        if (iconified)
            Restore(c, window);
        else if (c && IsCovered(c, window))
            m_dialog.raise();
    }

    void Restore(xcb_connection_t *c, xcb_window_t window)
    {
        m_dialog.setWindowState(m_dialog.windowState() & ~Qt::WindowMinimized);
        m_dialog.show();
        m_dialog.raise();
        m_dialog.activateWindow();
        if (!c)
            return;
        xcb_map_window(c, window); // to a manager: from iconic back to normal
        if (X11ManagerSupports(c, "_NET_ACTIVE_WINDOW"))
            X11AskManager(c, window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME}); // as a pager asks
        xcb_flush(c);
    }

    // A window the dialog must stay above is stacked above it (it raised itself, or bypasses the manager).
    bool IsCovered(xcb_connection_t *c, xcb_window_t window) const
    {
        const std::vector<xcb_window_t> stacking = X11Stacking(c);
        const auto place = [&stacking](xcb_window_t top) { return std::find(stacking.begin(), stacking.end(), top); };
        const auto own = place(X11TopLevel(c, window));
        if (own == stacking.end())
            return false;
        for (QWidget *kiosk : KioskWindows(m_dialog)) {
            if (!kiosk->isVisible() || !kiosk->windowHandle())
                continue;
            const auto other = place(X11TopLevel(c, xcb_window_t(kiosk->windowHandle()->winId())));
            if (other != stacking.end() && other > own)
                return true;
        }
        return false;
    }

    QDialog &m_dialog;
    QTimer m_check;
    bool m_wasViewable = false;
};

} // namespace

QRect DialogArea(const QWidget &dialog)
{
    const QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : &dialog;
    const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 480);
}

void PlaceOverOwner(QWidget &dialog)
{
    const QRect area = DialogArea(dialog);
    const QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QPoint centre = owner && owner->isVisible() ? owner->frameGeometry().center() : area.center();
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(centre);
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    dialog.move(frame.topLeft());
}

void FitToScreen(QDialog &dialog)
{
    const QRect area = DialogArea(dialog);
    const QSize margins = dialog.frameGeometry().size() - dialog.size();
    const QSize room = area.size() - margins;
    if (dialog.width() > room.width() || dialog.height() > room.height()) {
        QLabel *text = LongestLabel(dialog);
        if (text && !dialog.findChild<QScrollArea *>(QStringLiteral("dialogTextScroll")))
            ScrollLabel(dialog, *text, room);
        dialog.setMinimumSize(dialog.minimumSize().boundedTo(room));
        dialog.resize(dialog.size().boundedTo(room));
    }
    // A kiosk compositor (weston's kiosk shell, cage) sizes a window to the output unless its size is fixed.
    dialog.setFixedSize(dialog.size());
    HoldFixedSize(dialog);
    PlaceOverOwner(dialog);
}

void KeepOverKiosk(QDialog &dialog)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    new TDialogKeeper(dialog);
}

bool IsKioskOwner(const QWidget *owner)
{
    if (!owner)
        return false;
    // A kiosk compositor may report the kiosk's window as maximised; it is frameless and on top all the same.
    const QWidget *window = owner->window();
    constexpr Qt::WindowFlags KioskFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    return window->isFullScreen() || (window->windowFlags() & KioskFlags) == KioskFlags;
}
