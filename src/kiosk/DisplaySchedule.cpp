/*
 * Turns the schedule text into on-ranges in seconds per weekday and answers questions about a
 * moment from them. Parse splits entries, days and ranges, cuts those over midnight in two, and
 * merges each day's list at the end; one bad part rejects the whole text. IsOn looks only at the
 * list of the moment's own day, which works because of that cut. NextChange tries the range bounds
 * of the coming days and asks IsOn at each.
 */
#include "DisplaySchedule.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace {

constexpr int DaySeconds = 24 * 60 * 60;
// A change is at most a week away; one more day covers a range that runs over midnight.
constexpr int DaysLookedAhead = 8;

// Monday first, to match both m_days and Qt's dayOfWeek() less one.
const char *const DayNames[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

std::optional<int> DayIndex(const QString &name)
{
    for (int day = 0; day < 7; ++day) {
        if (name.compare(QLatin1String(DayNames[day]), Qt::CaseInsensitive) == 0)
            return day;
    }
    return std::nullopt;
}

// Seconds of the day of "HH:MM" or "HH:MM:SS"; 24:00 only where end allows it.
std::optional<int> TimeOfDay(const QString &text, bool end)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d\\d)(?::(\\d\\d))?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    if (minutes > 59 || seconds > 59)
        return std::nullopt;
    // Hours have no check of their own; the total limits them: "24:00" gives 86400, allowed as an
    // end only, and "24:01" gives 86460 and is refused.
    const int total = hours * 3600 + minutes * 60 + seconds;
    if (total > DaySeconds || (total == DaySeconds && !end))
        return std::nullopt;
    return total;
}

// The days of "Mo-Fr,Su" (a range may wrap: "Fr-Mo"), or nothing.
std::optional<std::array<bool, 7>> ParseDays(const QString &text)
{
    std::array<bool, 7> days{};
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        // A single day is its own first and last, so "Su" runs the loop below once.
        const std::optional<int> first = DayIndex(ends.front());
        const std::optional<int> last = DayIndex(ends.back());
        if (!first || !last)
            return std::nullopt;
        // "Fr-Mo" sets 4, 5, 6 and 0. The test comes after the day is set, so the last day is
        // included.
        for (int day = *first;; day = (day + 1) % 7) {
            days[size_t(day)] = true;
            if (day == *last)
                break;
        }
    }
    return days;
}

void Merge(std::vector<std::pair<int, int>> &ranges)
{
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &range : ranges) {
        // Sorted by start, so only the last merged range can touch the next. Ends are exclusive,
        // so 06:00-12:00 and 12:00-18:00 join into 21600 to 64800; max keeps the end of a longer
        // range that contains the next.
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    ranges = std::move(merged);
}

// Local time stays local time, which follows the system's zone, rather than a fixed copy of that zone.
QDateTime InZoneOf(const QDateTime &like, QDate date, QTime time)
{
    return like.timeSpec() == Qt::LocalTime ? QDateTime(date, time) : QDateTime(date, time, like.timeZone());
}

// That date and time of day in like's zone; a wall time that daylight saving skips is read with the offset before
// the gap, which is as far past the gap's end as it was into the gap.
QDateTime WallTime(const QDateTime &like, QDate date, QTime time)
{
    const QDateTime at = InZoneOf(like, date, time);
    if (at.isValid())
        return at;
    // Noon the day before lies ahead of the gap. If 02:00 jumps to 03:00 and the offset before was
    // +01:00, 02:30 is 01:30 UTC, which reads 03:30 at +02:00.
    const int offsetBefore = InZoneOf(like, date.addDays(-1), QTime(12, 0)).offsetFromUtc();
    const QDateTime shifted(date, time, QTimeZone(offsetBefore));
    return like.timeSpec() == Qt::LocalTime ? shifted.toLocalTime() : shifted.toTimeZone(like.timeZone());
}

} // namespace

std::optional<TDisplaySchedule> TDisplaySchedule::Parse(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<TDisplaySchedule> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    TDisplaySchedule schedule;
    bool any = false;
    for (const QString &rawEntry : text.split(QLatin1Char(';'))) {
        // Runs of blanks become one, so splitting at a blank gives no empty words; blanks around
        // "-" or "," still make extra words and are refused.
        const QString entry = rawEntry.simplified();
        if (entry.isEmpty())
            continue;
        any = true;
        QStringList words = entry.split(QLatin1Char(' '));
        std::array<bool, 7> days;
        days.fill(true);
        if (words.size() == 2) {
            const auto parsed = ParseDays(words.front());
            if (!parsed)
                return fail(
                    QStringLiteral("\"%1\": \"%2\" are no days (Mo Tu We Th Fr Sa Su, as \"Mo-Fr\" or \"Sa,Su\")")
                        .arg(entry, words.front()));
            days = *parsed;
            words.removeFirst();
        } else if (words.size() != 1) {
            return fail(QStringLiteral("\"%1\": expected days and times, as \"Mo-Fr 06:00-22:00\"").arg(entry));
        }
        for (const QString &range : words.front().split(QLatin1Char(','))) {
            const QStringList ends = range.split(QLatin1Char('-'));
            const std::optional<int> start = ends.size() == 2 ? TimeOfDay(ends[0], false) : std::nullopt;
            const std::optional<int> end = ends.size() == 2 ? TimeOfDay(ends[1], true) : std::nullopt;
            if (!start || !end)
                return fail(
                    QStringLiteral("\"%1\": \"%2\" is no time range (HH:MM-HH:MM, 00:00 to 24:00)").arg(entry, range));
            if (*start == *end)
                return fail(QStringLiteral("\"%1\": the range \"%2\" is empty").arg(entry, range));
            for (int day = 0; day < 7; ++day) {
                if (!days[size_t(day)])
                    continue;
                if (*start < *end) {
                    schedule.m_days[size_t(day)].emplace_back(*start, *end);
                } else { // over midnight, into the next day
                    // "Fr 22:00-02:00" gives Friday 79200 to 86400 and Saturday 0 to 7200; an end
                    // of 00:00 needs no second part.
                    schedule.m_days[size_t(day)].emplace_back(*start, DaySeconds);
                    if (*end > 0)
                        schedule.m_days[size_t((day + 1) % 7)].emplace_back(0, *end);
                }
            }
        }
    }
    if (!any)
        return fail(QStringLiteral("no times are given"));
    // Done after all entries: a part from the day before or another entry may overlap or come out
    // of order.
    for (TRanges &ranges : schedule.m_days)
        Merge(ranges);
    return schedule;
}

bool TDisplaySchedule::IsOn(const QDateTime &at) const
{
    const TRanges &ranges = m_days[size_t(at.date().dayOfWeek() - 1)];
    const int second = at.time().msecsSinceStartOfDay() / 1000;
    return std::any_of(ranges.begin(), ranges.end(),
                       [second](const auto &range) { return second >= range.first && second < range.second; });
}

QDateTime TDisplaySchedule::NextChange(const QDateTime &from) const
{
    const bool now = IsOn(from);
    for (int ahead = 0; ahead <= DaysLookedAhead; ++ahead) {
        const QDate date = from.date().addDays(ahead);
        // Midnight is tried on each day, since it is where a range to 24:00 of the day before
        // ends. That end is left out below, as QTime cannot hold 24:00.
        std::vector<int> bounds{0};
        for (const auto &[start, end] : m_days[size_t(date.dayOfWeek() - 1)]) {
            bounds.push_back(start);
            if (end < DaySeconds)
                bounds.push_back(end);
        }
        std::sort(bounds.begin(), bounds.end());
        for (const int second : bounds) {
            const QDateTime candidate = WallTime(from, date, QTime::fromMSecsSinceStartOfDay(second * 1000));
            // A bound may change nothing: with "Fr 22:00-02:00" asked on Friday at 23:00, Saturday
            // 00:00 is still on, so 02:00 is returned.
            if (candidate > from && IsOn(candidate) != now)
                return candidate;
        }
    }
    return QDateTime();
}
