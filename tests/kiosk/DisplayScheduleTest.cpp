// The display schedule's text and its changes over a week, daylight saving and midnight included (no display).
#include "kiosk/DisplaySchedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QTimeZone Berlin("Europe/Berlin");

// A wall time in Berlin; 2026-12-14 is a Monday.
QDateTime At(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), Berlin);
}

TDisplaySchedule Schedule(const char *text)
{
    QString error;
    const std::optional<TDisplaySchedule> schedule = TDisplaySchedule::Parse(QString::fromUtf8(text), &error);
    EXPECT_TRUE(schedule) << text << ": " << error.toStdString();
    return schedule.value_or(*TDisplaySchedule::Parse(QStringLiteral("00:00-24:00")));
}

TEST(DisplaySchedule, RefusesMalformedTextsWithTheirReason)
{
    const struct {
        const char *defect;
        const char *text;
        const char *named; // the part the reason names
    } table[] = {
        {"empty", "", "no times"},
        {"only separators", " ; ;", "no times"},
        {"unknown day", "Mo-Fx 06:00-22:00", "Fx"},
        {"day without times", "Mo-Fr", "Mo-Fr"},
        {"three words", "Mo 06:00 22:00", "expected days and times"},
        {"hour 25", "Mo 06:00-25:00", "06:00-25:00"},
        {"minute 60", "06:60-22:00", "06:60-22:00"},
        {"start at 24:00", "24:00-06:00", "24:00-06:00"},
        {"past 24:00", "06:00-24:01", "06:00-24:01"},
        {"no minutes", "6-22", "6-22"},
        {"open range", "06:00-", "06:00-"},
        {"empty range", "Sa 07:00-07:00", "empty"},
        {"three-part day range", "Mo-We-Fr 06:00-22:00", "Mo-We-Fr"},
        {"letters", "always", "always"},
    };
    for (const auto &row : table) {
        QString error;
        EXPECT_FALSE(TDisplaySchedule::Parse(QString::fromUtf8(row.text), &error)) << row.defect;
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.named))) << row.defect << ": " << error.toStdString();
    }
}

TEST(DisplaySchedule, IsOnWithinItsTimes)
{
    const struct {
        const char *schedule;
        QDateTime at;
        bool on;
    } table[] = {
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 14, 6, 0), true}, // Monday, the first second
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 14, 5, 59, 59), false},
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 14, 22, 0), false}, // the end is not included
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 19, 11, 59), true}, // Saturday
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 19, 13, 0), false},
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 20, 10, 0), false}, // Sunday
        {"mo-fr 06:00-22:00", At(12, 15, 12, 0), true},                  // any case
        {"Sa,Su 08:00-20:00", At(12, 20, 12, 0), true},
        {"Fr-Mo 08:00-20:00", At(12, 20, 12, 0), true},         // a range over the week's end
        {"Fr-Mo 08:00-20:00", At(12, 16, 12, 0), false},        // Wednesday
        {"06:00-12:00,13:00-18:00", At(12, 16, 12, 30), false}, // every day, a lunch break
        {"06:00-12:00,13:00-18:00", At(12, 16, 13, 0), true},
        {"Fr 22:00-06:00", At(12, 19, 5, 59), true},  // Friday's night, into Saturday
        {"Fr 22:00-06:00", At(12, 18, 5, 59), false}, // Friday's early morning is not
        {"Fr 22:00-06:00", At(12, 18, 23, 0), true},
        {"Su 20:00-24:00", At(12, 20, 23, 59, 59), true},
        {"Su 20:00-24:00", At(12, 21, 0, 0), false},
        {"00:00-24:00", At(12, 16, 3, 0), true},
        {"08:00:30-08:00:45", At(12, 16, 8, 0, 40), true}, // seconds
        {"08:00:30-08:00:45", At(12, 16, 8, 0, 45), false},
    };
    for (const auto &row : table)
        EXPECT_EQ(Schedule(row.schedule).IsOn(row.at), row.on)
            << row.schedule << " at " << row.at.toString(Qt::ISODate).toStdString();
}

TEST(DisplaySchedule, NextChangeIsTheNextWallTimeThatDiffers)
{
    const struct {
        const char *schedule;
        QDateTime from;
        QDateTime next; // invalid: none
    } table[] = {
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 14, 12, 0), At(12, 14, 22, 0)},
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 14, 22, 0), At(12, 15, 6, 0)},
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 18, 23, 0), At(12, 19, 7, 0)}, // Friday night to Saturday
        {"Mo-Fr 06:00-22:00; Sa 07:00-12:00", At(12, 19, 12, 0), At(12, 21, 6, 0)}, // over Sunday
        {"Fr 22:00-06:00", At(12, 18, 23, 0), At(12, 19, 6, 0)},                    // over midnight, no change there
        {"Mo 00:00-24:00; Tu 00:00-12:00", At(12, 14, 9, 0), At(12, 15, 12, 0)},    // adjoining days merge
        {"Mo 08:00-09:00", At(12, 14, 9, 0), At(12, 21, 8, 0)},                     // a week on
        {"00:00-24:00", At(12, 14, 9, 0), QDateTime()},                             // always on
        {"Mo-Fr 06:00-22:00", At(12, 14, 21, 59, 58), At(12, 14, 22, 0)},
        // Daylight saving begins on 29 March 2026 at 02:00 (to 03:00) and ends on 25 October at 03:00 (to 02:00).
        {"22:00-07:00", At(3, 29, 1, 0), At(3, 29, 7, 0)},
        {"02:30-04:00", At(3, 29, 1, 0), At(3, 29, 3, 30)}, // a start the clock skips
        {"22:00-07:00", At(10, 25, 1, 0), At(10, 25, 7, 0)},
    };
    for (const auto &row : table) {
        const QDateTime next = Schedule(row.schedule).NextChange(row.from);
        EXPECT_EQ(next, row.next) << row.schedule << " from " << row.from.toString(Qt::ISODate).toStdString() << ": "
                                  << next.toString(Qt::ISODate).toStdString();
    }
}

TEST(DisplaySchedule, ChangesKeepTheirWallTimesAcrossDaylightSaving)
{
    const TDisplaySchedule schedule = Schedule("06:00-22:00");
    // The night of the change is an hour shorter in March and an hour longer in October.
    const QDateTime march = schedule.NextChange(At(3, 28, 23, 0));
    EXPECT_EQ(march, At(3, 29, 6, 0));
    EXPECT_EQ(At(3, 28, 23, 0).secsTo(march), 6 * 3600);
    const QDateTime october = schedule.NextChange(At(10, 24, 23, 0));
    EXPECT_EQ(october, At(10, 25, 6, 0));
    EXPECT_EQ(At(10, 24, 23, 0).secsTo(october), 8 * 3600);
}

} // namespace
