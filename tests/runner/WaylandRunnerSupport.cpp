/*
 * Waits on a timer until the runner's window is full screen and fitted, then lets a test act on it
 * from inside the running event loop. The page-only screenshot RunWhenFitted hands over is the
 * baseline Inspect later needs to count what a popup changed.
 */
#include "WaylandRunnerSupport.h"

#include "WaitFor.h"
#include "WestonScreenshot.h"
#include "runner/RunnerStartup.h"

#include <QScreen>
#include <QWindow>

int ChangedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int changed = 0;
    // QRect's bottom and right are inclusive, hence <=; area must lie inside both images.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y);
    return changed;
}

OnScreen Inspect(QWidget &popup, const QImage &pageShot)
{
    OnScreen seen;
    seen.Exposed = WaitFor([&] { return popup.windowHandle() && popup.windowHandle()->isExposed(); }, 5000);
    Pump(700); // its first frame reaches the compositor
    const QImage shot = Screenshot();
    // Without both pictures only Exposed is filled in; Place stays empty and the counts 0.
    if (shot.isNull() || pageShot.isNull())
        return seen;
    seen.Place = FindPicture(shot, popup.grab().toImage());
    if (seen.Place) {
        const QRect where(*seen.Place, popup.size());
        // A 200x100 popup gives Area 20000, and Changed counts those pixels that differ from the
        // page.
        seen.Changed = ChangedPixels(pageShot, shot, where);
        seen.Area = where.width() * where.height();
    }
    return seen;
}

TfrmChrom *FittedKioskWindow(FakeCloudProcess &cloud, CurlClient &client)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<TfrmChrom *>(widget);
        // A negative GuiMode means not fitted yet.
        if (window && window->isVisible() && cloud.Requests(client, "/Gui") > 0 &&
            window->Scaler().GuiInfo().GuiMode >= 0 && window->IsFullScreen() &&
            window->geometry() == window->screen()->geometry())
            return window;
    }
    return nullptr;
}

int RunOnceFitted(FakeCloudProcess &cloud, CurlClient &client, const QString &programDir,
                  const std::function<void(TfrmChrom *window)> &act)
{
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        TfrmChrom *window = FittedKioskWindow(cloud, client);
        if (!window)
            return;
        // Stopped first, or a tick during an event loop inside act would call act again.
        watcher.stop();
        act(window);
    });
    watcher.start();
    return RunRunner(programDir);
}

int RunWhenFitted(FakeCloudProcess &cloud, CurlClient &client, const QString &programDir,
                  const std::function<void(TfrmChrom *window, const QImage &pageShot)> &act)
{
    return RunOnceFitted(cloud, client, programDir, [&act](TfrmChrom *window) {
        Pump(1500); // the fitted frame reaches the compositor
        act(window, Screenshot());
    });
}
