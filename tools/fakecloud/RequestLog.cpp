/*
 * Builds one log line per request for standard error, passing the target through MaskedTarget so
 * that session identifiers stay out of the log.
 */
#include "RequestLog.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

std::string MaskedTarget(const std::string &target)
{
    const auto query = target.find('?');
    if (query == std::string::npos)
        return target;
    QList<QByteArray> parameters = QByteArray::fromStdString(target.substr(query + 1)).split('&');
    for (QByteArray &parameter : parameters) {
        const qsizetype equals = parameter.indexOf('=');
        // The name is compared in lower case but kept as it came: /x?SID=ab&n=1 becomes
        // /x?SID=***&n=1.
        if (equals >= 0 && parameter.left(equals).toLower() == "sid")
            parameter = parameter.left(equals + 1) + "***";
    }
    return target.substr(0, query + 1) + parameters.join('&').toStdString();
}

void LogRequest(const char *scheme, const httplib::Request &req, const httplib::Response &res)
{
    const std::string line = std::string("fakecloud: ") + scheme + " " + req.method + " " + MaskedTarget(req.target) +
                             " " + std::to_string(res.status) + "\n";
    // One fwrite for the whole line keeps lines from concurrent workers unbroken.
    std::fwrite(line.data(), 1, line.size(), stderr);
}
