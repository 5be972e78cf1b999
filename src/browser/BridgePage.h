#pragma once

#include <QWebEnginePage>

// A page whose frames reach the window through the bridge script: Cef1Ext.JSRet arrives as Cef1JSRet.
class TBridgePage : public QWebEnginePage {
    Q_OBJECT
  public:
    TBridgePage(QWebEngineProfile *profile, QObject *parent);

  signals:
    // The text a frame of the page passed to Cef1Ext.JSRet.
    void Cef1JSRet(const QString &text);
    // A sub-frame of the page finished loading.
    void FrameLoadEnd();

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
};
