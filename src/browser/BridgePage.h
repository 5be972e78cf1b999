#pragma once

#include <QWebEnginePage>

// What a page asks of the window that shows it.
class TPageHost {
  public:
    virtual ~TPageHost() = default;
    // The page's alert, as a modal dialog of the window.
    virtual void PageAlert(const QString &text) = 0;
    // The page's confirm; true for OK.
    virtual bool PageConfirm(const QString &text) = 0;
    // The page's prompt: the typed text, empty after Cancel.
    virtual QString PagePrompt(const QString &text) = 0;
    // A frame of the page is about to go to url (also by a server's redirect); false stops it before it loads.
    virtual bool AllowNavigation(const QUrl &url, bool isMainFrame) = 0;
    // A page for a window the page opens, shown in a window of its own; null refuses it.
    virtual QWebEnginePage *CreatePopupPage() = 0;
    // A file field may open the file chooser; false answers it as cancelled.
    virtual bool MayChooseFiles() = 0;
};

// A page whose frames reach the window through the bridge script: Cef1Ext.JSRet arrives as Cef1JSRet.
class TBridgePage : public QWebEnginePage {
    Q_OBJECT
  public:
    // Without a host the engine's own dialogs are used and the page opens no windows.
    TBridgePage(QWebEngineProfile *profile, QObject *parent, TPageHost *host = nullptr);

  signals:
    // The text a frame of the page passed to Cef1Ext.JSRet.
    void Cef1JSRet(const QString &text);
    // A sub-frame of the page finished loading.
    void FrameLoadEnd();

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

  private:
    TPageHost *m_host;
};
