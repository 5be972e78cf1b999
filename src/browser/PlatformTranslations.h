#pragma once

class QObject;

// Installs Qt's own Chinese translations (qtbase, qtwebengine) into the application, whatever the system language
// (a panel installed in English, or the boot unit's C.UTF-8), so that standard buttons, text-field menus, the file
// dialog and the engine's context menu speak the program's language. Where the catalogues are missing Qt's English
// stays; the translators belong to owner.
void InstallPlatformTranslations(QObject *owner);
