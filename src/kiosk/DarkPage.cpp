#include "DarkPage.h"

#include "DisplayPower.h"
#include "browser/BrowserWindow.h"

#include <QWebEnginePage>
#include <QWebEngineView>

void HidePageWhileDark(TDisplayPower &power, TfrmChrom &window)
{
    const auto follow = [&power, &window] {
        if (QWebEngineView *view = window.Browser())
            view->page()->setVisible(power.Lit());
    };
    const auto watchView = [&power, &window, follow] {
        follow();
        QWebEngineView *view = window.Browser();
        if (!view)
            return;
        // The view shows its page again whenever the window is shown again (the window keeper maps it anew).
        QObject::connect(view->page(), &QWebEnginePage::visibleChanged, &power, [&power, page = view->page()](bool on) {
            if (on && !power.Lit())
                page->setVisible(false);
        });
    };
    QObject::connect(&power, &TDisplayPower::Changed, &window, follow);
    QObject::connect(&window, &TfrmChrom::BrowserCreated, &power, watchView);
    watchView();
}
