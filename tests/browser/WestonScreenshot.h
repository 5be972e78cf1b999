#pragma once

// Screenshots of a private weston's output (tests/browser/run-wayland) and where a window's picture is in one.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <tuple>

// The whole output as weston shows it, or a null image.
inline QImage Screenshot()
{
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(qEnvironmentVariable("QUV_WESTON_SCREENSHOOTER"), QStringList());
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
        return QImage();
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("wayland-screenshot*.png")});
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

// Where a window's own picture is in a screenshot: the top left of the place that shows at least 90% of its
// pixels, or none. The row with the most changes of colour (text) narrows the places down.
inline std::optional<QPoint> FindPicture(const QImage &shot, const QImage &window)
{
    const QImage picture = window.convertToFormat(QImage::Format_RGB32);
    const int width = picture.width();
    const int height = picture.height();
    int anchor = 0;
    int mostChanges = -1;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const int changes =
            int(std::inner_product(row, row + width - 1, row + 1, 0, std::plus<>(), std::not_equal_to<>()));
        if (changes > mostChanges)
            std::tie(anchor, mostChanges) = std::tie(y, changes);
    }
    const auto *anchorRow = reinterpret_cast<const QRgb *>(picture.constScanLine(anchor));
    for (int top = 0; top + height <= shot.height(); ++top) {
        const auto *shotRow = reinterpret_cast<const QRgb *>(shot.constScanLine(top + anchor));
        for (int left = 0; left + width <= shot.width(); ++left) {
            if (!std::equal(anchorRow, anchorRow + width, shotRow + left))
                continue;
            qint64 same = 0;
            for (int y = 0; y < height; ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
                const auto *b = reinterpret_cast<const QRgb *>(shot.constScanLine(top + y)) + left;
                same += std::inner_product(a, a + width, b, qint64(0), std::plus<>(), std::equal_to<>());
            }
            if (same * 10 >= qint64(width) * height * 9)
                return QPoint(left, top);
        }
    }
    return std::nullopt;
}
