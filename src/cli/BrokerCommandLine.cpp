#include "BrokerCommandLine.h"

#include "fleet/FleetProtocol.h"

#include <QCoreApplication>
#include <QFile>

void AddBrokerOptions(TVerbLine &line)
{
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
    if (!options.User.isEmpty()) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly)) {
            QByteArray password = in.readLine(4096);
            while (password.endsWith('\n') || password.endsWith('\r'))
                password.chop(1);
            options.Password = QString::fromUtf8(password);
        }
    }
    return args;
}

int ToolFail(QTextStream &err, const QString &reason)
{
    err << "QuvDeskTool: " << reason << Qt::endl;
    return 1;
}

QString CannotConnect(const QString &url, const QString &reason)
{
    return QStringLiteral("cannot connect to the broker at %1: %2").arg(url, reason);
}

QString NoAnswerWithin(const QString &problem, int limitMs)
{
    const QString within = QStringLiteral("no answer within %1 s").arg(limitMs / 1000.0);
    return problem.isEmpty() ? within : QStringLiteral("%1 (%2)").arg(within, problem);
}

int RunClient(TMqttClient &client, QTextStream &err)
{
    if (!client.Start())
        return ToolFail(err, client.Problem());
    const int status = QCoreApplication::exec();
    client.Stop();
    return status;
}
