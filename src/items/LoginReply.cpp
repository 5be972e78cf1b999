/*
 * Turns the lines of a login reply into a verdict and reads single values out of such replies.
 * JudgeLoginReply tests from the outside in: the exchange's result, an empty body, too few lines,
 * then the OK line; only what passes through all of these is read as a refusal with a code and a
 * text. DelimitedText supplies the error text for a reply too short to judge.
 */
#include "LoginReply.h"

#include "common/TextToInt.h"
#include "service/CurlErrorMap.h"
#include "service/HttpCache.h"

namespace {

bool NeedsQuotes(const QString &line)
{
    for (const QChar c : line) {
        if (c.unicode() <= u' ' || c == QLatin1Char(',') || c == QLatin1Char('"'))
            return true;
    }
    return false;
}

} // namespace

QString DelimitedText(const QStringList &lines)
{
    // A single empty line would otherwise join to an empty text, the same as no lines at all.
    if (lines.size() == 1 && lines[0].isEmpty())
        return QStringLiteral("\"\"");
    QStringList fields;
    for (const QString &line : lines) {
        if (NeedsQuotes(line))
            fields << QLatin1Char('"') + QString(line).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                          QLatin1Char('"');
        else
            fields << line;
    }
    return fields.join(QLatin1Char(','));
}

TpcLoginReply JudgeLoginReply(int result, const QString &statusText, const QStringList &lines,
                              const QString &nameUnknownText)
{
    TpcLoginReply reply;
    if (result != 200) {
        reply.ErrorCode = result;
        reply.ErrorText = statusText;
        reply.ErrorOrigin = TpcErrorOrigin::Exchange;
        return reply;
    }
    // An empty body answers nothing: a fault of the exchange, named as such rather than an empty error text.
    if (lines.isEmpty()) {
        reply.ErrorCode = -WinHttpInvalidServerResponse;
        reply.ErrorText = TQuvHttpCache::StatusText(reply.ErrorCode);
        reply.ErrorOrigin = TpcErrorOrigin::Exchange;
        return reply;
    }
    // Even a lone OK counts as malformed, since a success needs a second line too.
    if (lines.size() < 2) {
        reply.ErrorCode = -1;
        reply.ErrorText = DelimitedText(lines);
        reply.ErrorOrigin = TpcErrorOrigin::MalformedReply;
        return reply;
    }
    if (lines[0] == QLatin1String("OK")) {
        reply.Ok = true;
        return reply;
    }
    const std::optional<qint32> code = TextToInt(lines[1]);
    reply.ErrorCode = code.value_or(-1);
    // A refusal without a readable code is a reply not in the login's form.
    reply.ErrorOrigin = code ? TpcErrorOrigin::ServiceCode : TpcErrorOrigin::MalformedReply;
    // With only two lines, value() gives an empty text instead of reading past the end.
    reply.ErrorText = lines.value(2);
    if (!nameUnknownText.isEmpty() && reply.ErrorText == QLatin1String("1"))
        reply.ErrorText = nameUnknownText;
    return reply;
}

QString ReplyValue(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        // Splits at the first '=' only, so a=b=c yields b=c for the name a.
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (separator >= 0 && QStringView(line).left(separator).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(separator + 1);
    }
    return QString();
}
