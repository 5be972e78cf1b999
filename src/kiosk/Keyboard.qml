import QtQuick
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings

// The keyboard inside a window of the program; its height follows its width, in the style's proportions.
InputPanel {
    // Each key types at once: no word being composed, which a field of codes and numbers does not want (and Debian
    // ships no dictionary for the predicting input method). A language's own input method, as for Chinese, stays.
    Component.onCompleted: VirtualKeyboardSettings.defaultInputMethodDisabled = true
}
