#pragma once

// Window state as the X server holds it, read with xprop, for tests on a private X server.
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

// One property of a window as xprop prints it, after the "=" (or ":"), empty when it is not set.
inline QString XProp(WId window, const char *property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", QString::number(window), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(5000))
        return QString();
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
    if (out.contains(QLatin1String("not found")) || out.contains(QLatin1String("no such atom")))
        return QString();
    const qsizetype at = out.indexOf(QRegularExpression(QStringLiteral("[=:]")));
    return at < 0 ? QString() : out.mid(at + 1).trimmed();
}

// The root window's stacking order, bottom first, as window ids.
inline QList<WId> Stacking()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    QList<WId> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids << it.next().captured().toULongLong(nullptr, 16);
    return ids;
}

// MOTIF hints "flags, functions, decorations, ..." ask for no decorations.
inline bool AsksNoDecorations(WId window)
{
    const QStringList fields = XProp(window, "_MOTIF_WM_HINTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    return fields.size() >= 3 && (fields[0].trimmed().toUInt(nullptr, 0) & 2) &&
           fields[2].trimmed().toUInt(nullptr, 0) == 0;
}

// The window has full screen and on top in its freedesktop state.
inline bool HasFullScreenAndAbove(WId window)
{
    const QString state = XProp(window, "_NET_WM_STATE");
    return state.contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")) &&
           state.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
}

// The geometry of the window manager's frame around a window (the window itself when it has none), as the X server
// and the manager have it now: Qt's frame margins may be from before the manager last changed the frame.
inline QRect FrameGeometry(WId window)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {"-id", QString::number(window)});
    if (!xwininfo.waitForFinished(5000))
        return QRect();
    const QString out = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    const auto value = [&out](const char *label) {
        const QRegularExpression line(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return line.match(out).captured(1).toInt();
    };
    QRect frame(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    const QStringList extents = XProp(window, "_NET_FRAME_EXTENTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (extents.size() == 4) // left, right, top, bottom
        frame.adjust(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(), extents[1].trimmed().toInt(),
                     extents[3].trimmed().toInt());
    return frame;
}
