// The manager's window while another program (QuvDeskTool) changes the same data file.
#include "ManagerTestSupport.h"
#include "ToolRun.h"

namespace {

class SharedDataFileWindowTest : public ManagerFixture {
  protected:
    void ToolRuns(const QStringList &args, const QByteArray &input = {})
    {
        const ToolRun run = RunTool(QStringLiteral(QUVDESKTOOL_PATH), args, input);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    void ToolAdds(const QString &name) { ToolRuns({"add", DataPath(), name, "10086001", "--type", "device"}, "pw\n"); }

    QStringList GridNames() const
    {
        QStringList names;
        const auto &grid = *Control<QTableWidget>("sgDict");
        for (int row = 0; row < grid.rowCount(); ++row)
            names << (grid.item(row, 2) ? grid.item(row, 2)->text() : QString());
        return names;
    }

    void Select(int row) const { Control<QTableWidget>("sgDict")->setCurrentCell(row, 2); }
};

TEST_F(SharedDataFileWindowTest, GridFollowsAnotherProgramsChangeWhileNoEditIsUnderWay)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B")});
    OpenWindow();
    ToolAdds(QStringLiteral("C"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return GridNames() == QStringList{"A", "B", "C"};
        },
        5000))
        << GridNames().join(u',').toStdString();
    EXPECT_TRUE(seam.Shown().empty());
}

// The tool's change arrives right before the delete, before the window heard of it: the delete starts from the
// file as it is now, on the item the user selected wherever it moved, and the tool's change stays.
TEST_F(SharedDataFileWindowTest, DeleteKeepsWhatTheToolChangedMeanwhile)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    OpenWindow();
    Select(1);
    ToolAdds(QStringLiteral("D"));
    ToolRuns({"default", DataPath(), "2"}); // C, A, B, D
    seam.Answer(true);
    Trigger("actDel");
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("是否要删除项目：B"));
    EXPECT_EQ(NamesOnDisk(), (QStringList{"C", "A", "D"}));
    EXPECT_EQ(GridNames(), (QStringList{"C", "A", "D"}));
}

TEST_F(SharedDataFileWindowTest, EditThatCollidesIsToldAndTheNewerFileKept)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B")});
    OpenWindow();
    Select(0);
    WhenEditorOpens([&](TdlgItemEditor &) {
        ToolAdds(QStringLiteral("C")); // saved while the editor is open
        Edit("edtDisp").setText(QStringLiteral("A2"));
        Button("btnDlgOk").click();
    });
    Trigger("actEdit");
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(seam.Shown()[0].Text.startsWith(QStringLiteral("数据文件已被其他程序修改…\n")))
        << seam.Shown()[0].Text.toStdString();
    EXPECT_EQ(NamesOnDisk(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(GridNames(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(NamesInMemory(), (QStringList{"A", "B", "C"}));
}

} // namespace
