/*
 * Fills the placeholders of an HTML template from the program's resources with the escaped texts
 * and the wait left until the next attempt; a template that cannot be opened gives an empty
 * string.
 */
#include "StatusPage.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

namespace {

// The error as a plain sentence followed by its code for support staff, smaller: "无法连接服务器（#12029）".
QString ErrorHtml(const QString &text)
{
    const qsizetype open = text.lastIndexOf(QChar(u'（'));
    // The last opening bracket starts the code, so earlier ones stay in the sentence; a text with
    // nothing before that bracket, or not ending in a closing one, gets no span.
    if (open <= 0 || !text.endsWith(QChar(u'）')))
        return text.toHtmlEscaped();
    return text.left(open).toHtmlEscaped() + QStringLiteral("<span class=\"code\">") + text.mid(open).toHtmlEscaped() +
           QStringLiteral("</span>");
}

} // namespace

QString RenderStatusPage(const TStatusPageContent &content, const QDateTime &now)
{
    QFile file(QStringLiteral(":/supervisor/status.html"));
    QString page = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // Rounds up: 1 to 1000 ms left give 1, 1001 give 2; a time already past gives 0.
    const qint64 seconds = std::max<qint64>(0, (now.msecsTo(content.NextAttempt) + 999) / 1000);
    const std::pair<const char *, QString> values[] = {
        {"{{NAME}}", content.ItemName.toHtmlEscaped()},
        {"{{WAITING}}", content.WaitingFor.toHtmlEscaped()},
        {"{{ERROR}}", ErrorHtml(content.ErrorText)},
        {"{{NEXT_TIME}}", content.NextAttempt.toString(QStringLiteral("HH:mm:ss"))},
        {"{{NEXT_SECONDS}}", QString::number(seconds)},
        {"{{ATTEMPTS}}", QString::number(content.Attempts)},
        // Before the first failure there is no next attempt to tell of.
        {"{{RETRY_HIDDEN}}", content.Attempts > 0 ? QString() : QStringLiteral(" hidden")},
    };
    for (const auto &[key, value] : values)
        page.replace(QLatin1String(key), value);
    return page;
}
