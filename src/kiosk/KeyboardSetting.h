#pragma once

#include <QString>

// The kinds of on-screen keyboard.
enum class KeyboardKind {
    None,    // "0", nothing, or no key
    BuiltIn, // "1": Qt Virtual Keyboard, drawn inside the program's own windows
    Program, // anything else: a keyboard program with its arguments, in a window of its own
};

// What the configuration's OnScreenKeyboard value asks for.
struct TKeyboardSetting {
    KeyboardKind Kind = KeyboardKind::None;
    QString Command; // the program's command line, for Program
};

// Reads an OnScreenKeyboard value (blanks around it ignored).
TKeyboardSetting ReadKeyboardSetting(const QString &value);

// The built-in keyboard is Qt's input method, which Qt chooses once, when the application object starts: sets the
// environment for it when the value asks for it. Call before the application object exists.
void PrepareKeyboardInputMethod(const QString &value);

// The same, from "QuvDesk_cfg.txt" in dataFolder (nothing when there is none).
void PrepareKeyboardInputMethodFromConfig(const QString &dataFolder);

// True when the running application's input method is the built-in keyboard.
bool BuiltInKeyboardActive();
