#include "KnownDesigns.h"

#include "common/DebugPrint.h"
#include "objstore/ObjArchive.h"
#include "objstore/SaveFile.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>

namespace {

constexpr qint64 MaxFileBytes = 1 << 20; // a few items' lines; anything larger is not this file

QJsonObject ToJson(const TKnownDesign &design)
{
    return QJsonObject{{QStringLiteral("w"), design.Gui.GuiWidth},
                       {QStringLiteral("h"), design.Gui.GuiHeight},
                       {QStringLiteral("m"), design.Gui.GuiMode},
                       {QStringLiteral("ratioX"), design.RatioX},
                       {QStringLiteral("pixelRatio"), design.PixelRatio}};
}

} // namespace

TKnownDesigns::TKnownDesigns(QString path) : m_path(std::move(path))
{
    if (m_path.isEmpty())
        return; // a window without a data folder keeps nothing
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxFileBytes)
        m_designs = QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<TKnownDesign> TKnownDesigns::Find(const QString &key, double pixelRatio) const
{
    const QJsonObject kept = m_designs.value(key).toObject();
    TKnownDesign design;
    design.Gui.GuiWidth = kept.value(QStringLiteral("w")).toInt();
    design.Gui.GuiHeight = kept.value(QStringLiteral("h")).toInt();
    design.Gui.GuiMode = kept.value(QStringLiteral("m")).toInt(-1);
    design.RatioX = kept.value(QStringLiteral("ratioX")).toDouble();
    design.PixelRatio = kept.value(QStringLiteral("pixelRatio")).toDouble();
    // Anything odd (a hand-edited or damaged file) is no design: the page is then fitted after its load end.
    const bool usable = design.Gui.GuiWidth > 0 && design.Gui.GuiHeight > 0 && design.Gui.GuiMode >= 0 &&
                        design.RatioX > 0 && design.RatioX <= 10 && std::abs(design.PixelRatio - pixelRatio) < 0.01;
    return usable ? std::optional(design) : std::nullopt;
}

void TKnownDesigns::Keep(const QString &key, const TKnownDesign &design)
{
    if (key.isEmpty() || m_path.isEmpty())
        return;
    const QJsonValue before = m_designs.value(key);
    if (design.Gui.GuiMode >= 0)
        m_designs.insert(key, ToJson(design));
    else
        m_designs.remove(key);
    if (m_designs.value(key) == before)
        return;
    // Written as the data file is, so that the runner's kiosk account and the administrators' manager, members of
    // the shared folder's group, both update it.
    try {
        SaveFileReplacing(m_path, QJsonDocument(m_designs).toJson(QJsonDocument::Compact));
    } catch (const ObjStoreError &error) {
        LogWarning(LogData(),
                   QStringLiteral("The page designs could not be kept in %1: %2").arg(m_path, error.Message()));
    }
}
