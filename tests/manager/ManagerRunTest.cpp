#include "ManagerTestSupport.h"
#include "browser/BrowserWindow.h"
#include "manager/ManagerStartup.h"

#include <QAction>
#include <QApplication>
#include <QWebEngineView>

namespace {

// The whole program in this process, with its browser window.
class ManagerRunTest : public ManagerFixture {
  protected:
    int Requests(const char *path) { return cloud.Requests(client, path); }

    template <typename T> static T *TopLevel(const char *className)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits(className))
                return static_cast<T *>(widget);
        }
        return nullptr;
    }
};

TEST_F(ManagerRunTest, BrowserWindowHidesOnCloseKeepsItsPageAndTheMainWindowEndsTheProgram)
{
    WriteDataFile({QStringLiteral("看板")});
    std::vector<std::function<bool()>> steps;
    TfrmDeskMgr *main = nullptr;
    TfrmChrom *chrom = nullptr;
    QUrl shownUrl;
    steps.push_back([&] {
        main = TopLevel<TfrmDeskMgr>("TfrmDeskMgr");
        chrom = TopLevel<TfrmChrom>("TfrmChrom");
        if (!main || !main->isVisible() || !chrom)
            return false;
        EXPECT_FALSE(chrom->isVisible()); // hidden until an item runs
        main->findChild<QAction *>(QStringLiteral("actRun"))->trigger();
        return true;
    });
    steps.push_back([&] {
        if (!chrom->isVisible() || Requests("/Gui") < 1 || !chrom->Browser() || chrom->Browser()->url().isEmpty())
            return false;
        shownUrl = chrom->Browser()->url();
        chrom->close();
        return true;
    });
    steps.push_back([&] {
        EXPECT_FALSE(chrom->isVisible());
        EXPECT_TRUE(main->isVisible()); // the program goes on
        EXPECT_EQ(chrom->Browser()->url(), shownUrl);
        main->findChild<QAction *>(QStringLiteral("actRun"))->trigger();
        return true;
    });
    steps.push_back([&] {
        if (!chrom->isVisible() || Requests("/Gui") < 2)
            return false;
        EXPECT_EQ(Requests("/login"), 1); // the session from the first run
        main->close();                    // with the browser window still open
        return true;
    });

    size_t step = 0;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step < steps.size() && steps[step]())
            ++step;
    });
    driver.start();
    // Should a step never come true, the program is ended so that the test fails instead of hanging.
    QTimer::singleShot(60000, [] { QApplication::closeAllWindows(); });

    EXPECT_EQ(RunManager(programDir.path()), 0);
    EXPECT_EQ(step, steps.size());
    EXPECT_TRUE(seam.Shown().empty());
}

} // namespace
