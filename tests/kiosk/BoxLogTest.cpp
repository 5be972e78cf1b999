// The line a box writes for support staff when it opens (quvdesk.dialogs at debug level): its caption, its text on
// one line and its buttons, as shown; nothing while the level is off.
#include "WhenModal.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// The debug print lines written while open shows a box, which is closed once it shows.
QStringList LinesOf(const std::function<void()> &open)
{
    QStringList lines;
    SetDebugPrintSink([&lines](const QString &line) { lines << line; });
    QObject pollers;
    WhenModal<QMessageBox>(pollers, [](QMessageBox &box) { box.reject(); });
    open();
    SetDebugPrintSink({});
    return lines;
}

struct BoxCase {
    const char *name;
    std::function<void()> open;
    const char *line;
};
void PrintTo(const BoxCase &box, std::ostream *out)
{
    *out << box.name;
}

class BoxLogTest : public ::testing::TestWithParam<BoxCase> {
  protected:
    void SetUp() override { QApplication::setApplicationDisplayName(QStringLiteral("看板")); }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        QApplication::setApplicationDisplayName(QString());
    }
};

TEST_P(BoxLogTest, ABoxSaysWhatItShowsInOneLine)
{
    QLoggingCategory::setFilterRules(QStringLiteral("quvdesk.dialogs.debug=true"));
    EXPECT_EQ(LinesOf(GetParam().open), QStringList{QString::fromUtf8(GetParam().line)});
}

TEST_P(BoxLogTest, NothingWhileTheDebugLevelIsOff)
{
    EXPECT_EQ(LinesOf(GetParam().open), QStringList{});
}

const BoxCase Boxes[] = {
    {"Error", [] { ShowError(QStringLiteral("登录错误: 服务暂停\n请稍后再试")); },
     "box shown: 错误 | 登录错误: 服务暂停\\n请稍后再试 | OK"},
    {"Question", [] { AskOkCancel(QStringLiteral("确认报警？")); }, "box shown: 询问 | 确认报警？ | OK, Cancel"},
    {"Info", [] { ShowInfo(QStringLiteral("<b>设备</b> | 已连接")); }, "box shown: 看板 | <b>设备</b> | 已连接 | OK"},
};

INSTANTIATE_TEST_SUITE_P(Boxes, BoxLogTest, ::testing::ValuesIn(Boxes),
                         [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

} // namespace
