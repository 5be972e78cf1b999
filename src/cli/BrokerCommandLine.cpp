/*
 * Gives the command-line tools their common handling of a broker: the options, their checked
 * values, the wait limit, the error texts and the client's run. A tool declares options with the
 * Add functions before parsing, reads them back with the Read functions, and passes its client to
 * RunClient, whose result serves as the exit status.
 */
#include "BrokerCommandLine.h"

#include "fleet/FleetProtocol.h"

#include <QCoreApplication>
#include <QFile>

void AddBrokerOptions(TVerbLine &line)
{
    // ReadBrokerArgs reads this as argument 0, so a tool's own positional arguments have to be
    // added after it.
    line.AddArgument(QStringLiteral("BROKER-URL"), QStringLiteral("mqtt://host[:port] or mqtts://host[:port]."));
    line.AddOption(QStringLiteral("user"),
                   QStringLiteral("The user name at the broker; the password is read from "
                                  "standard input."),
                   QStringLiteral("USER"));
    line.AddOption(QStringLiteral("root"), QStringLiteral("The topics' root (default quvdesk)."),
                   QStringLiteral("ROOT"));
    line.AddOption(QStringLiteral("ca-file"), QStringLiteral("A CA certificate (PEM) trusted for mqtts."),
                   QStringLiteral("FILE"));
}

std::optional<TBrokerArgs> ReadBrokerArgs(const TVerbLine &line, QString *error)
{
    TBrokerArgs args;
    args.Url = line.Argument(0);
    args.Root = line.OptionalValue(QStringLiteral("root")).value_or(DefaultTopicRoot);
    // Root and address are checked before the password is read, so a mistyped command fails
    // without waiting for input.
    if (QString why = CheckTopicRoot(args.Root); !why.isEmpty()) {
        *error = why;
        return std::nullopt;
    }
    const std::optional<TBrokerAddress> broker = ParseBrokerUrl(args.Url, error);
    if (!broker)
        return std::nullopt;
    TMqttOptions &options = args.Options;
    options.Broker = *broker;
    options.CaFile = line.Value(QStringLiteral("ca-file"));
    options.User = line.Value(QStringLiteral("user"));
    options.RetryMinSeconds = FleetTimeLimitMs / 1000; // one attempt: the tool reports instead of retrying
    // Without --user nothing is read, and standard input stays whole for the tool's own use.
    if (!options.User.isEmpty())
        options.Password = ReadInputLine();
    return args;
}

QString ReadInputLine()
{
    QFile in;
    // Unbuffered: a buffer would take the lines after this one from the next reader.
    if (!in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    // At most 4096 bytes are taken; the rest of a longer line stays for the next read. At the end
    // of input the result is empty, just as for an empty line.
    QByteArray line = in.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

void AddWaitOption(TVerbLine &line)
{
    line.AddOption(QStringLiteral("wait"),
                   QStringLiteral("Wait this many milliseconds for the connection and the replies (default %1).")
                       .arg(FleetTimeLimitMs),
                   QStringLiteral("MS"));
}

std::optional<int> ReadWaitOption(const TVerbLine &line)
{
    const std::optional<QString> wait = line.OptionalValue(QStringLiteral("wait"));
    if (!wait)
        return FleetTimeLimitMs;
    bool ok = false;
    const int waitMs = wait->toInt(&ok);
    // Text such as "5s" or a number too large for int clears ok. An empty result therefore means a
    // bad value, while a missing option gives the default above.
    if (!ok || waitMs < 1 || waitMs > LongestWaitMs)
        return std::nullopt;
    return waitMs;
}

QString WaitOptionRange()
{
    return QStringLiteral("--wait takes milliseconds from 1 to %1").arg(LongestWaitMs);
}

int ToolFail(QTextStream &err, const QString &reason)
{
    err << "QuvDeskTool: " << reason << Qt::endl;
    return 1;
}

QString CannotConnect(const QString &url, const QString &reason)
{
    // Both texts go in through one arg() call; with chained calls a "%2" inside the address would
    // be taken for a placeholder.
    return QStringLiteral("cannot connect to the broker at %1: %2").arg(url, reason);
}

QString NoAnswerWithin(const QString &problem, int limitMs)
{
    // Dividing by 1000.0 keeps fractions: 1500 ms reads as 1.5 s, where whole-number division
    // would say 1.
    const QString within = QStringLiteral("no answer within %1 s").arg(limitMs / 1000.0);
    return problem.isEmpty() ? within : QStringLiteral("%1 (%2)").arg(within, problem);
}

int RunClient(TMqttClient &client, QTextStream &err)
{
    // When Start() fails the event loop is never entered, and the client's own problem text is
    // reported with status 1. Otherwise the loop runs until something quits the application, and
    // that exit code is returned after the client has stopped.
    if (!client.Start())
        return ToolFail(err, client.Problem());
    const int status = QCoreApplication::exec();
    client.Stop();
    return status;
}
