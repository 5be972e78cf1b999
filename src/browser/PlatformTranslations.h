#pragma once

#include <QLocale>

class QObject;

// Installs Qt's own translations (qtbase, qtwebengine) for the language of locale (the system's) into the
// application, so that standard buttons, the engine's context menu and the file dialog speak the language of the
// rest of the program. Languages without a translation keep Qt's English; the translators belong to owner.
void InstallPlatformTranslations(QObject *owner, const QLocale &locale = QLocale::system());
