#pragma once

#include <QObject>
#include <QTimer>

class QUrl;
class TpcItem;

// An item that keeps its login (a Lumiface project with AutoKeepLog) logs in again when the service sends its
// expired-session page: the main frame's way there is stopped before it loads, so the old page stays on screen
// meanwhile, and the item's next page load waits until the stopped load has ended, else a quick login's load could
// meet that end on its way. Should the engine not report the end, the load goes after StopWaitMs all the same.
class TExpiredSessionStop : public QObject {
    Q_OBJECT
  public:
    static constexpr int StopWaitMs = 1000;

    // stopWaitMs: how long a held load waits at the most (tests make it short).
    explicit TExpiredSessionStop(int stopWaitMs = StopWaitMs);

    // The item shown from now on; null: none, nothing is stopped.
    void Watch(const TpcItem *item);
    // A frame is about to go to url: true when it is stopped (SessionExpired follows).
    bool Stops(const QUrl &url, bool isMainFrame);
    // The page's address changed: should the engine ever let the expired-session page through, its address still
    // expires the session.
    void UrlChanged(const QUrl &url);
    // A main-frame load started or ended; true for the end of the stopped load, which says nothing of the page.
    bool TakesLoadEnd(bool started);
    // True while a page load must wait for the stopped load's end; HeldLoadDue follows that end.
    bool HoldsLoad();
    // A new page has no stopped load to wait for; a held load is dropped.
    void Reset();

  signals:
    // The item's session expired: it must log in again.
    void SessionExpired();
    // The stopped load ended while a page load waited for it.
    void HeldLoadDue();

  private:
    bool IsExpiredSessionPage(const QUrl &url) const;
    void Stopped();

    bool m_keepsLogin = false; // the item shown keeps its login
    bool m_stopping = false;   // the main frame's way to the expired-session page is being stopped
    bool m_loadHeld = false;   // a page load waits for that to end
    QTimer m_stopWait;
};
