#pragma once

#include <QString>

class QWebEngineLoadingInfo;

// What the end of a main-frame load says of the page: it loaded, it failed (no connection, an HTTP 5xx and the
// like), or neither (it gave way to another navigation, or was stopped).
struct TLoadOutcome {
    enum Kind { None, Loaded, Failed };
    Kind Outcome = None;
    QString Reason; // why it failed
};

// The outcome of a load that did not just start.
TLoadOutcome ReadLoadOutcome(const QWebEngineLoadingInfo &info);
