#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// The times of the week the display is on, as "DisplaySchedule=" gives them: entries separated by ";", each days
// (Mo Tu We Th Fr Sa Su, ranges "Mo-Fr" and lists "Mo,We"; none: every day) and times of the day ("06:00-22:00",
// seconds optional, lists "06:00-12:00,13:00-18:00"); a range that ends before it starts runs over midnight into the
// next day, and "24:00" ends a day. Times are wall times of the zone of the moment asked about, so a change of
// daylight saving or of the clock moves nothing.
class TDisplaySchedule {
  public:
    // The schedule of the text, or nothing with the reason in error.
    static std::optional<TDisplaySchedule> Parse(const QString &text, QString *error = nullptr);

    // True when the display is on at that moment (its wall time in its own zone).
    bool IsOn(const QDateTime &at) const;
    // The first moment after from at which IsOn differs from IsOn(from), in from's zone; invalid when it never does.
    QDateTime NextChange(const QDateTime &from) const;

  private:
    using TRanges = std::vector<std::pair<int, int>>; // seconds of the day, [start, end), sorted and merged
    std::array<TRanges, 7> m_days;                    // Monday first
};
