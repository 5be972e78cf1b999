/*
 * Fills page templates from the program's Qt resources, replacing {{NAME}} with a value and
 * {{include:file}} with another template rendered with the same values.
 */
#include "PageTemplates.h"

#include <QFile>
#include <QRegularExpression>

QString RenderPageFile(const QString &file, const QHash<QString, QString> &values)
{
    QFile resource(QStringLiteral(":/pages/") + file);
    // A file that cannot be opened renders as empty text, with no error to the caller.
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(resource.readAll());
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{(include:)?([A-Za-z0-9_.-]+)\\}\\}"));
    QString rendered;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text)) {
        rendered += QStringView(text).mid(done, match.capturedStart() - done);
        // An unknown name gives empty text. Inserted text is not searched again, so a value
        // containing "{{NAME}}" stays as it is.
        rendered += match.hasCaptured(1) ? RenderPageFile(match.captured(2), values) : values.value(match.captured(2));
        done = match.capturedEnd();
    }
    rendered += QStringView(text).mid(done);
    return rendered;
}
