// The program's dialogs on panels from 800 x 480 to 3840 x 2160 (the offscreen platform with three screens side by
// side, a full-screen owner on each): every dialog lies inside its screen, its touch targets are at least 48
// pixels high, and texts from outside show as plain text.
#include "WhenModal.h"
#include "common/MessageDialogs.h"
#include "common/TouchSize.h"
#include "kiosk/PinBackoff.h"
#include "kiosk/PinDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace {

struct Panel {
    const char *Name;
    QRect Geometry;
};

// The x offsets add up the widths to the left (800, then 800 + 1280 = 2080), so the screens touch
// without overlapping and a geometry names exactly one of them.
const Panel Panels[] = {
    {"800x480", QRect(0, 0, 800, 480)},
    {"1280x800", QRect(800, 0, 1280, 800)},
    {"3840x2160", QRect(2080, 0, 3840, 2160)},
};

// What a dialog showed: its frame, and its smallest touch target.
struct Seen {
    QRect Frame;
    // Zero until Look has run, so a dialog that did not show fails the minimum height in
    // ExpectFits.
    int LowestTarget = 0;
    QString LowestName;
    bool Scrolls = false;
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
};

// Copies plain values out of the dialog, so the result can still be checked after the dialog is
// gone. Text and Format are filled for a QMessageBox and keep their defaults for other dialogs.
Seen Look(QWidget &dialog)
{
    Seen seen;
    seen.Frame = dialog.frameGeometry();
    // Starts above any real height, so the first visible target replaces it.
    seen.LowestTarget = INT_MAX;
    QList<QWidget *> targets;
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        targets << button;
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>()) {
        if (!field->isReadOnly()) // the PIN's display takes no touch
            targets << field;
    }
    for (QWidget *target : targets) {
        // Asks about visibility relative to the dialog, which leaves out buttons and fields that
        // are explicitly hidden and cannot be touched.
        if (target->isVisibleTo(&dialog) && target->height() < seen.LowestTarget) {
            seen.LowestTarget = target->height();
            seen.LowestName = target->objectName().isEmpty() ? QString::fromLatin1(target->metaObject()->className())
                                                             : target->objectName();
        }
    }
    seen.Scrolls = dialog.findChild<QScrollArea *>() != nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        seen.Text = box->text();
        seen.Format = box->textFormat();
    }
    return seen;
}

// Runs open, which shows a modal dialog, and looks at the dialog once it shows; the dialog is then cancelled.
Seen LookAtModal(const std::function<void()> &open)
{
    // The poller and the timer are set up before open() because open() blocks in the dialog's own
    // event loop, where both of them run. The callback fills seen, and rejecting the dialog lets
    // open() return.
    Seen seen;
    QObject pollers;
    WhenModal<QDialog>(pollers, [&](QDialog &dialog) {
        // Lets pending show and layout events finish, so that the measured sizes are the final
        // ones.
        QCoreApplication::processEvents();
        seen = Look(dialog);
        dialog.reject();
    });
    // Being local, the timer ends with this call and cannot close a dialog opened by a later one.
    QTimer giveUp; // a dialog that does not answer fails the test instead of hanging it
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    giveUp.start(10000);
    open();
    return seen;
}

class DialogFitTest : public ::testing::TestWithParam<Panel> {
  protected:
    void SetUp() override
    {
        owner = std::make_unique<QWidget>();
        // The geometry comes before showFullScreen() because the window fills the screen it lies
        // on. The assertion below stops the test if the owner landed on another panel.
        owner->setGeometry(GetParam().Geometry);
        owner->showFullScreen();
        QCoreApplication::processEvents();
        ASSERT_EQ(owner->screen()->geometry(), GetParam().Geometry);
    }

    void ExpectFits(const Seen &seen, const char *dialog)
    {
        // The available area is in the same desktop coordinates as the frame, so a dialog centred
        // on a neighbouring panel fails too. Touching the edge is allowed: a frame equal to the
        // area is contained.
        const QRect area = owner->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(seen.Frame)) << dialog << ": " << seen.Frame.x() << "," << seen.Frame.y() << " "
                                               << seen.Frame.width() << "x" << seen.Frame.height();
        EXPECT_GE(seen.LowestTarget, TouchTargetPixels) << dialog << ": " << seen.LowestName.toStdString();
        std::cout << GetParam().Name << " " << dialog << ": " << seen.Frame.width() << " x " << seen.Frame.height()
                  << ", smallest target " << seen.LowestTarget << " px high" << std::endl;
    }

    std::unique_ptr<QWidget> owner;
};

TEST_P(DialogFitTest, PinDialogScalesItsKeysToTheScreen)
{
    TPinBackoff backoff([] { return qint64(0); });
    TPinDialog dialog([](const QString &) { return TExitPinCheck::Mismatch; }, backoff, false, owner.get());
    // Shown without a blocking loop, so the test can look at it directly and needs no LookAtModal.
    dialog.show();
    QCoreApplication::processEvents();
    const Seen seen = Look(dialog);
    ExpectFits(seen, "PIN");
    // Big keys on a big screen: the pad takes a good part of the screen's height.
    EXPECT_GE(seen.Frame.height(), GetParam().Geometry.height() * 3 / 5);
}

TEST_P(DialogFitTest, BoxesFitAndTheirButtonsAreTouchSized)
{
    ExpectFits(LookAtModal([&] { ShowInfo(QStringLiteral("设备已连接"), owner.get()); }), "info");
    ExpectFits(LookAtModal([&] { AskOkCancel(QStringLiteral("确认报警？"), owner.get()); }), "confirm");
    QString value = QStringLiteral("42");
    ExpectFits(LookAtModal([&] { AskText(value, QStringLiteral("请输入设定值"), owner.get()); }), "prompt");
}

TEST_P(DialogFitTest, ATextTallerThanTheScreenScrollsInsideItsBox)
{
    QStringList lines;
    // 400 lines outgrow even the 2160 pixel panel as soon as a line takes 6 pixels (2400).
    for (int line = 0; line < 400; ++line)
        lines << QStringLiteral("第 %1 行：报警信息").arg(line);
    const Seen alert = LookAtModal([&] { ShowInfo(lines.join(QLatin1Char('\n')), owner.get()); });
    ExpectFits(alert, "long alert");
    EXPECT_TRUE(alert.Scrolls);
    EXPECT_GT(alert.Frame.height(), GetParam().Geometry.height() * 3 / 4); // the text takes the screen's room
    const Seen prompt = LookAtModal([&] {
        QString value;
        AskText(value, lines.join(QLatin1Char('\n')), owner.get());
    });
    ExpectFits(prompt, "long prompt");
    EXPECT_TRUE(prompt.Scrolls);
    EXPECT_GT(prompt.Frame.height(), GetParam().Geometry.height() * 3 / 4);
}

TEST_P(DialogFitTest, AServersMarkupStaysLiteralInTheErrorBox)
{
    const QString text = QStringLiteral("登录错误: <h1>维护</h1><b>请致电</b><img src='x'>");
    const Seen seen = LookAtModal([&] { ShowError(text, owner.get()); });
    // The box returns the string it was given in any format, so this shows that nothing was
    // stripped; the format below decides that the tags are displayed as characters.
    EXPECT_EQ(seen.Text, text);
    EXPECT_EQ(seen.Format, Qt::PlainText);
}

INSTANTIATE_TEST_SUITE_P(Panels, DialogFitTest, ::testing::ValuesIn(Panels),
                         [](const ::testing::TestParamInfo<Panel> &info) {
                             // Becomes the last part of the test's name, as in Panel800x480;
                             // GoogleTest accepts letters, digits and underscores there.
                             return std::string("Panel") + info.param.Name;
                         });

TEST(TouchSize, MenuEntriesAreTouchTargetsButSeparatorsStayThin)
{
    QMenu menu;
    menu.addAction(QStringLiteral("放大"));
    QAction *separator = menu.addSeparator();
    menu.addAction(QStringLiteral("强制刷新"));
    menu.addAction(QStringLiteral("退出全屏"));
    MakeTouchSizedMenu(menu);
    // The menu is not shown: actionGeometry() lays the entries out on demand, with the style set
    // by the call above.
    for (QAction *action : menu.actions()) {
        if (action == separator)
            EXPECT_LT(menu.actionGeometry(action).height(), TouchTargetPixels);
        else
            EXPECT_GE(menu.actionGeometry(action).height(), TouchTargetPixels) << action->text().toStdString();
    }
}

} // namespace

// The program needs its own main because the screens must be described in a file and named in the
// environment before QApplication loads the platform plugin. The folder is declared before the
// application, so it is removed after the application has gone.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Three panels side by side on the offscreen platform.
    QTemporaryDir folder;
    QString screens;
    for (const Panel &panel : Panels) {
        // The first arg() fills %1 and %2 together, %1 being the comma that separates an entry
        // from the one before it and empty for the first. The same logical DPI everywhere means
        // that differences between panels come from their pixel sizes.
        screens += QStringLiteral("%1{\"name\":\"%2\",\"x\":%3,\"y\":%4,\"width\":%5,\"height\":%6,\"logicalDpi\":96}")
                       .arg(screens.isEmpty() ? "" : ",", panel.Name)
                       .arg(panel.Geometry.x())
                       .arg(panel.Geometry.y())
                       .arg(panel.Geometry.width())
                       .arg(panel.Geometry.height());
    }
    QFile config(folder.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QStringLiteral("{\"screens\":[%1]}").arg(screens).toUtf8()) < 0)
        return 1;
    // Flushes the text to disk, where the platform plugin reads it through its own handle.
    config.close();
    // Replaces any platform the caller has set, so these tests need no display server.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
