#pragma once

#include "DisplaySwitch.h"

#include <QObject>
#include <QPointer>

// Where the display cannot be switched off: a black cover over the whole window (the page runs on beneath it), with
// the pointer hidden over it. It follows the window's size.
class TDisplayCover : public QObject, public TDisplaySwitch {
    Q_OBJECT
  public:
    explicit TDisplayCover(QWidget &window);
    ~TDisplayCover() override;

    QString Way() const override;
    void SetOn(bool on) override;
    // True while the cover shows.
    bool Covering() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWidget &m_window;
    QPointer<QWidget> m_cover;
};
