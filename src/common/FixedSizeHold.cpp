/*
 * Watches a window's resize events and, when a fixed-size window gets another size, puts it back
 * from the event loop. The watcher is a child object of the window, found again by its object
 * name, so it is made once and goes with the window.
 */
#include "FixedSizeHold.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

const char *const HoldName = "quvFixedSizeHold";

class TFixedSizeHold : public QObject {
  public:
    explicit TFixedSizeHold(QWidget &window) : QObject(&window), m_window(window)
    {
        setObjectName(QLatin1String(HoldName));
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The resize that restores the size arrives here too and ends at the size comparison, so
        // it queues nothing further.
        if (watched != &m_window || event->type() != QEvent::Resize || m_queued || !Fixed() ||
            m_window.size() == m_window.maximumSize())
            return false;
        // Not from inside the resize the display system is delivering.
        m_queued = true;
        // Fixed is asked again when the timer fires, as the limits may have changed since.
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            if (Fixed())
                m_window.resize(m_window.maximumSize());
        });
        return false;
    }

  private:
    bool Fixed() const { return m_window.minimumSize() == m_window.maximumSize(); }

    QWidget &m_window;
    bool m_queued = false;
};

} // namespace

void HoldFixedSize(QWidget &window)
{
    if (!window.findChild<QObject *>(QLatin1String(HoldName), Qt::FindDirectChildrenOnly))
        new TFixedSizeHold(window);
}
