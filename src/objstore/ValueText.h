#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Text forms of the typed archive values, shared by the archive formats.

// A float in the process locale's shortest form that reads back to the same value.
QString FloatToText(double value);
// A float from the process locale's form; empty when the text does not convert.
std::optional<double> TextToFloat(const QString &text);
// A date-time as "yyyy-MM-dd hh:mm:ss.zzz".
QString DateTimeToText(const QDateTime &value);
// A date-time from the fixed form or the process locale's short or long form; empty when none fits.
std::optional<QDateTime> TextToDateTime(const QString &text);
