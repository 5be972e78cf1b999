/*
 * Runs an external program in step with the text focus. The focus watch calls Follow, which starts
 * the process or asks it to end and returns without waiting. Ending takes time, so m_wanted holds
 * the latest wish and the finished handler acts on it.
 */
#include "KeyboardProgram.h"

#include "ProgramWindowLift.h"
#include "TextFocusWatch.h"
#include "common/DebugPrint.h"

#include <utility>

namespace {

constexpr int EndWaitMs = 2000;

} // namespace

TKeyboardProgram::TKeyboardProgram(const QString &commandLine, QWidget *over, QObject *parent)
    : QObject(parent), m_focus(new TTextFocusWatch(this))
{
    if (over) {
        m_lift = new TProgramWindowLift(*over, this);
        connect(&m_process, &QProcess::started, this, [this] { m_lift->Follow(m_process.processId()); });
        connect(&m_process, &QProcess::finished, m_lift, [this] { m_lift->Follow(0); });
    }
    // Quotes keep an argument whole: kbd --size "10 20" gives the program kbd with the arguments
    // --size and 10 20.
    m_arguments = QProcess::splitCommand(commandLine);
    m_program = m_arguments.isEmpty() ? QString() : m_arguments.takeFirst();
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_focus, &TTextFocusWatch::Settled, this, &TKeyboardProgram::Follow);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_failed = true; // once: a missing program is not looked for at every field
        LogWarning(LogKiosk(), QStringLiteral("OnScreenKeyboard: cannot start ") + m_program + QStringLiteral(": ") +
                                   m_process.errorString());
    });
    connect(&m_process, &QProcess::finished, this, [this] {
        // The flag is cleared at each finish, so a program that quit by itself is not started
        // again until a field takes the focus.
        if (std::exchange(m_ending, false) && m_wanted) // a field took focus again while it was ending
            Follow(true);
    });
}

TKeyboardProgram::~TKeyboardProgram()
{
    // Must come before the wait, or the finished handler could start the program again during
    // destruction.
    m_process.disconnect(this);
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(EndWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(EndWaitMs);
    }
}

bool TKeyboardProgram::IsShown() const
{
    return m_process.state() != QProcess::NotRunning;
}

void TKeyboardProgram::Follow(bool takesText)
{
    m_wanted = takesText;
    if (takesText) {
        // A program still ending is not started here, the finished handler does it.
        if (!m_failed && !m_program.isEmpty() && m_process.state() == QProcess::NotRunning)
            m_process.start(m_program, m_arguments);
        return;
    }
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_ending = true;
    m_process.terminate();
}
