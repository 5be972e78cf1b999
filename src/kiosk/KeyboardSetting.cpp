#include "KeyboardSetting.h"

#include "items/ConfigFlags.h"

#include <QDir>

namespace {

const char InputMethodVariable[] = "QT_IM_MODULE";
const char VirtualKeyboardModule[] = "qtvirtualkeyboard";

} // namespace

TKeyboardSetting ReadKeyboardSetting(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("0"))
        return {};
    if (trimmed == QLatin1String("1"))
        return {KeyboardKind::BuiltIn, QString()};
    return {KeyboardKind::Program, trimmed};
}

void PrepareKeyboardInputMethod(const QString &value)
{
    if (ReadKeyboardSetting(value).Kind != KeyboardKind::BuiltIn)
        return;
    qputenv(InputMethodVariable, VirtualKeyboardModule);
    // The panel goes into the window with the text field (TOnScreenKeyboard), not into a window of its own:
    // Wayland lets no client place or stack one, and a modal dialog would block it.
    qputenv("QT_VIRTUALKEYBOARD_DESKTOP_DISABLE", "1");
}

void PrepareKeyboardInputMethodFromConfig(const QString &dataFolder)
{
    if (const std::optional<TpcConfigFlags> config = ReadConfigFile(QDir(dataFolder).filePath(ConfigFileName)))
        PrepareKeyboardInputMethod(config->Text(QStringLiteral("OnScreenKeyboard")));
}

bool BuiltInKeyboardActive()
{
    // Qt's input method object does not name its plugin; the environment it was chosen from does.
    return qgetenv(InputMethodVariable) == VirtualKeyboardModule;
}
