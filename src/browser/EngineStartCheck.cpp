/*
 * Decides whether the engine may start, and explains a refusal. The text goes to standard error
 * first, so it is there even when no box can be shown.
 */
#include "EngineStartCheck.h"

#include "common/MessageDialogs.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

const char RootWithoutSandboxText[] = "浏览器引擎不能以root身份在沙箱中运行。\n"
                                      "请以普通用户运行本程序, 或设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1。";

namespace {

// A display the application object can open; without one it would abort instead of showing the box.
bool DisplayAvailable()
{
    // One non-empty variable is enough; no connection is tried.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

} // namespace

bool EngineMayStart(int &argc, char **argv)
{
    // Only the exact value "1" lifts the refusal for root; "true" or "0" does not.
    if (geteuid() != 0 || qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == QLatin1String("1"))
        return true;
    std::fprintf(stderr,
                 "%s: the browser engine does not run as root with its sandbox; run the program as a normal user "
                 "or set QTWEBENGINE_DISABLE_SANDBOX=1\n",
                 argv[0]);
    if (DisplayAvailable()) {
        // The box needs an application object; this one ends with the block.
        QApplication app(argc, argv);
        ShowError(QString::fromUtf8(RootWithoutSandboxText));
    }
    return false;
}
