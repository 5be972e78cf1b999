#pragma once

#include <QString>
#include <QStringList>

// What a login exchange came to, judged by the service's reply rules.
struct TpcLoginReply {
    bool Ok = false;
    qint32 ErrorCode = 0; // the exchange's result code (an empty body counts as an invalid server response),
                          // -1 for a malformed reply, or the service's own code
    QString ErrorText;
};

// Judges a login exchange: result is the exchange's result code, lines the reply, statusText the result's text.
// nameUnknownText replaces an error text of exactly "1" when not empty (group and Lumiface logins).
TpcLoginReply JudgeLoginReply(int result, const QString &statusText, const QStringList &lines,
                              const QString &nameUnknownText);

// The value of a reply line "name=value" whose name matches without regard to case; empty when none does.
QString ReplyValue(const QStringList &lines, const QString &name);

// The lines as one comma-separated text, quoting lines that hold blanks, control characters, commas or quotes.
QString DelimitedText(const QStringList &lines);
