/*
 * Puts a page's boxes on screen one call at a time through Run, which counts nesting in m_depth
 * and successive boxes in m_inRun. The outermost box starts the alive check and emits OpenChanged;
 * its end stops the check and schedules RunPending. Work handed to RunWhenClosed waits in
 * m_pending until then, or until the destructor.
 */
#include "PageDialogs.h"

#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"

#include <QWidget>

#include <utility>

TPageDialogs::TPageDialogs(QWidget &owner, TClock clock) : QObject(&owner), m_owner(owner), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_steady.start();
        m_clock = [this] { return m_steady.elapsed(); };
    }
    m_aliveCheck.setInterval(AliveCheckMs);
    connect(&m_aliveCheck, &QTimer::timeout, this, [this] {
        // This fires inside the box's own nested event loop, which is why it can close a box that
        // Run is still waiting for.
        if (m_pageAlive && !m_pageAlive()) {
            LogInfo(LogPage(), QStringLiteral("The page's render process ended under its dialog; the dialog closes"));
            m_aliveCheck.stop();
            CloseAll();
        }
    });
}

TPageDialogs::~TPageDialogs()
{
    for (const std::function<void()> &action : std::exchange(m_pending, {}))
        action();
}

bool TPageDialogs::Run(const std::function<bool(bool *blockMore)> &show)
{
    if (m_blocked) {
        if (!std::exchange(m_blockReported, true))
            LogInfo(LogPage(), QStringLiteral("The page's dialogs are blocked until another page loads"));
        return false;
    }
    // With a box ended at 10000, one at 12500 continues the run and one at 13001 starts again at
    // 1.
    m_inRun = m_clock() - m_lastEndMs <= RunGapMs ? m_inRun + 1 : 1;
    bool blockMore = false;
    if (++m_depth == 1) {
        m_aliveCheck.start();
        emit OpenChanged(true);
    }
    const bool answered = show(m_inRun >= OfferBlockAt ? &blockMore : nullptr);
    // Taken after the answer, so the time a person spends on a box does not count towards the gap.
    m_lastEndMs = m_clock();
    if (blockMore) {
        LogWarning(LogPage(), QStringLiteral("The page's dialogs were blocked after %1 in a row").arg(m_inRun));
        m_blocked = true;
    }
    if (--m_depth == 0) {
        m_aliveCheck.stop();
        emit OpenChanged(false);
        // Still inside the engine's call: what waits for it runs once that has returned.
        if (!m_pending.empty())
            QTimer::singleShot(0, this, &TPageDialogs::RunPending);
    }
    return answered;
}

void TPageDialogs::Alert(const QString &text)
{
    Run([&](bool *blockMore) {
        ShowInfo(text, &m_owner, blockMore);
        return true;
    });
}

bool TPageDialogs::Confirm(const QString &text)
{
    return Run([&](bool *blockMore) { return AskOkCancel(text, &m_owner, blockMore); });
}

QString TPageDialogs::Prompt(const QString &text)
{
    QString value;
    // A cancelled or blocked box must give an empty text, whatever value holds by then.
    if (!Run([&](bool *blockMore) { return AskText(value, text, &m_owner, blockMore); }))
        value.clear();
    return value;
}

void TPageDialogs::CloseAll()
{
    if (m_depth > 0)
        CloseDialogsOver(&m_owner);
}

void TPageDialogs::RunWhenClosed(std::function<void()> action)
{
    if (m_depth == 0) {
        action();
        return;
    }
    m_pending.push_back(std::move(action));
}

void TPageDialogs::RunPending()
{
    if (m_depth > 0)
        return; // another box opened meanwhile; its end runs them
    // The list is emptied before the actions run, so one that queues more work does not change the
    // vector being walked.
    for (const std::function<void()> &action : std::exchange(m_pending, {}))
        action();
}

void TPageDialogs::PageChanged()
{
    m_blocked = false;
    m_blockReported = false;
    // The last end time stays, yet a box opened right after still counts as 0 + 1 = 1.
    m_inRun = 0;
}
