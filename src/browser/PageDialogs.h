#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

// The page's alert, confirm and prompt boxes over its window. Each runs a nested event loop inside the engine's
// call into the page, so whatever replaces the page while one is open closes it first (CloseAll) and frees the old
// page only once no such call is on the stack (RunWhenClosed). A page that opens box after box would leave a
// touch-only operator no way to the menu: from the third box in a row the box offers "阻止此页面再显示对话框", and
// once that is ticked the page's boxes are answered as cancelled until another page loads.
class TPageDialogs : public QObject {
    Q_OBJECT
  public:
    using TClock = std::function<qint64()>;

    // A box opened within this time of the last one's end continues a run.
    static constexpr int RunGapMs = 3000;
    // The box of a run that offers to block the rest.
    static constexpr int OfferBlockAt = 3;

    // clock gives milliseconds of a monotonic clock; empty: the steady clock.
    explicit TPageDialogs(QWidget &owner, TClock clock = {});
    // Runs what still waits: it frees replaced pages, which must go before the window's profile.
    ~TPageDialogs() override;

    void Alert(const QString &text);
    // True for OK.
    bool Confirm(const QString &text);
    // The typed text; empty after Cancel.
    QString Prompt(const QString &text);

    // True while a box of the page is open.
    bool IsOpen() const { return m_depth > 0; }
    // True once a person ticked the block for this page.
    bool IsBlocking() const { return m_blocked; }
    // Closes the open boxes as cancelled: the page they belong to is being replaced or has died.
    void CloseAll();
    // Runs action at once when no box's loop is on the stack, else once the last has returned to the engine.
    void RunWhenClosed(std::function<void()> action);
    // Another page is shown: its boxes are allowed again and a run counts from nothing.
    void PageChanged();
    // Tells whether the page's render process still runs. The engine reports a process that died under an open
    // box only once the box is answered, so while one is open this is asked every AliveCheckMs and a dead page's
    // boxes close.
    void SetPageAlive(std::function<bool()> alive) { m_pageAlive = std::move(alive); }
    static constexpr int AliveCheckMs = 500;

  signals:
    // The first box opened, or the last one closed.
    void OpenChanged(bool open);

  private:
    // Counts the box, opens it unless blocked; show gets the block request's place (null when not offered) and
    // answers whether it was not cancelled.
    bool Run(const std::function<bool(bool *blockMore)> &show);
    void RunPending();

    QWidget &m_owner;
    TClock m_clock;
    QElapsedTimer m_steady;
    int m_depth = 0;
    int m_inRun = 0; // boxes in the current run
    qint64 m_lastEndMs = -RunGapMs - 1;
    bool m_blocked = false;
    bool m_blockReported = false;
    std::vector<std::function<void()>> m_pending;
    std::function<bool()> m_pageAlive;
    QTimer m_aliveCheck;
};
