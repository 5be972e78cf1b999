/*
 * Starts a program, feeds it its whole input and collects its exit code and output once it has
 * ended.
 */
#include "ToolRun.h"

#include <QProcess>

#include <gtest/gtest.h>

ToolRun RunTool(const QString &program, const QStringList &args, const QByteArray &input,
                const QStringList &environment)
{
    QProcess tool;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Only the first "=" separates name and value: "A=b=c" sets A to "b=c".
    for (const QString &entry : environment)
        variables.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    tool.setProcessEnvironment(variables);
    tool.start(program, args);
    tool.write(input);
    // Without the end of input, a tool that reads until then would never finish.
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(30000)) << "tool hangs";
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}
