#pragma once

#include <QWebEngineView>

class QMenu;

// The browser view: its right-click menu is the page's own, to which the window appends its commands.
class TChromView : public QWebEngineView {
    Q_OBJECT
  public:
    using QWebEngineView::QWebEngineView;

  signals:
    // The page's menu is built; connected directly, a slot may append entries before it opens.
    void ContextMenuBuilt(QMenu *menu);

  protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
