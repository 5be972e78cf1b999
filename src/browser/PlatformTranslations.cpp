/*
 * Loads the two Chinese catalogues one by one, so that a missing one is logged and leaves the
 * other in use.
 */
#include "PlatformTranslations.h"

#include "common/DebugPrint.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void InstallPlatformTranslations(QObject *owner)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    for (const char *catalogue : {"qtbase", "qtwebengine"}) {
        auto *translator = new QTranslator(owner);
        if (translator->load(chinese, QLatin1String(catalogue), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            DebugPrint(QStringLiteral("Qt's Chinese texts (%1_zh_CN.qm) are missing in %2: Qt's own texts stay English")
                           .arg(QLatin1String(catalogue), folder));
            // A translator that loaded nothing would otherwise stay with owner until owner goes.
            delete translator;
        }
    }
}
