/*
 * Converts floats and date-times to text and back. Floats follow the process locale both ways, so
 * text written under one locale may not convert under another; date-times are written in one fixed
 * form.
 */
#include "ValueText.h"

#include <QLocale>

namespace {
const QString fixedDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// The process locale without digit grouping, so that written numbers stay plain.
QLocale NumberLocale()
{
    QLocale locale;
    // With a grouping locale such as US English, 1234.5 is written "1234.5", not "1,234.5".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}
} // namespace

QString FloatToText(double value)
{
    return NumberLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> TextToFloat(const QString &text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString DateTimeToText(const QDateTime &value)
{
    return value.toString(fixedDateTimeFormat);
}

std::optional<QDateTime> TextToDateTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The fixed form is tried first because DateTimeToText writes it.
    QDateTime value = QDateTime::fromString(text, fixedDateTimeFormat);
    if (!value.isValid())
        value = QLocale().toDateTime(text, QLocale::ShortFormat);
    if (!value.isValid())
        value = QLocale().toDateTime(text, QLocale::LongFormat);
    if (!value.isValid())
        return std::nullopt;
    return value;
}
