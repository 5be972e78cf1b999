#pragma once

#include <QJsonDocument>
#include <QString>

// Text from a broker as it may reach a terminal: every control character (C0, DEL, C1, tab and newline included),
// the line and paragraph separators and the bidirectional overrides written as \xHH or \uHHHH, and a backslash as
// two, so that nothing in it moves the cursor, changes the terminal or splits a line of the table.
QString EscapedForTerminal(const QString &text);

// The document as compact JSON in which those characters stand as \uHHHH escapes (JSON's own form), so that the
// text reads back the same.
QString JsonForTerminal(const QJsonDocument &document);
