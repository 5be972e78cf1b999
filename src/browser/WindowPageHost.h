#pragma once

#include "BridgePage.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class TExpiredSessionStop;
class TFullScreenMode;
class TPageDialogs;
class TPagePolicy;
class TPopupPolicy;

// The browser window's answers to its page: its boxes, where its frames may go (the kiosk's policy, then the
// expired-session stop), the windows it opens, its downloads, and the end of its render process. Without policies
// the page may do everything, each window it opens showing in a window of its own.
class TWindowPageHost : public QObject, public TPageHost {
    Q_OBJECT
  public:
    // window owns the boxes and the save dialog, and gives the page's windows their size.
    TWindowPageHost(QWidget &window, const TFullScreenMode &fullScreen, TPageDialogs &dialogs,
                    TExpiredSessionStop &sessionStop);
    // The page's windows go with the host, before their profile.
    ~TWindowPageHost() override;

    // The profile of the window's pages: the page's windows get pages of it, and its downloads are answered here.
    void SetProfile(QWebEngineProfile &profile);
    // What the page may do beyond showing itself; null: everything.
    void SetPagePolicy(const TPagePolicy *policy) { m_pagePolicy = policy; }
    // Whether the page's windows may open; null: each in a window of its own.
    void SetPopupPolicy(TPopupPolicy *policy) { m_popupPolicy = policy; }
    // Windows that the page opened, still open.
    QList<QWebEngineView *> Popups() const;

    void PageAlert(const QString &text) override;
    bool PageConfirm(const QString &text) override;
    QString PagePrompt(const QString &text) override;
    bool AllowNavigation(const QUrl &url, bool isMainFrame) override;
    QWebEnginePage *CreatePopupPage() override;
    bool MayChooseFiles() override;
    // The page's render process ended: its boxes close, and RendererEnded says how.
    void RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

  signals:
    void RendererEnded(const QString &reason, int exitCode);

  private:
    void DownloadRequested(QWebEngineDownloadRequest *download);

    QWidget &m_window;
    const TFullScreenMode &m_fullScreen;
    TPageDialogs &m_dialogs;
    TExpiredSessionStop &m_sessionStop;
    QWebEngineProfile *m_profile = nullptr;
    const TPagePolicy *m_pagePolicy = nullptr;
    TPopupPolicy *m_popupPolicy = nullptr;
    QList<QPointer<QWebEngineView>> m_popups;
};
