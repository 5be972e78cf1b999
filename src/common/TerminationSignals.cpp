/*
 * Carries SIGTERM and SIGINT from the handler to the event loop through a non-blocking pipe, whose
 * write end is a global because a plain handler gets no object. The constructor makes the pipe and
 * the notifier before it installs the handlers; the destructor restores the former handlers before
 * it closes the pipe, so that the handler finds an open descriptor.
 */
#include "TerminationSignals.h"

#include "ContractCheck.h"
#include "DebugPrint.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT};
int g_writeEnd = -1;
struct sigaction g_former[2];

void OnSignal(int signal)
{
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    KX_REQUIRE(g_writeEnd < 0);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogWarning(LogGeneral(), QStringLiteral("SIGTERM and SIGINT keep their default (no pipe): ") +
                                     QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Read(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction(HandledSignals[i], &action, &g_former[i]);
}

TTerminationSignals::~TTerminationSignals()
{
    // Without a pipe no handler was installed, so there is nothing to restore.
    if (m_readEnd < 0)
        return;
    for (int i = 0; i < 2; ++i)
        sigaction(HandledSignals[i], &g_former[i], nullptr);
    m_notifier.reset();
    close(g_writeEnd);
    close(m_readEnd);
    g_writeEnd = -1;
}

void TTerminationSignals::Read()
{
    unsigned char number = 0;
    // Ends when the emptied pipe makes read return -1 instead of blocking; two waiting bytes give
    // two calls.
    while (read(m_readEnd, &number, 1) == 1)
        m_onSignal(number);
}
