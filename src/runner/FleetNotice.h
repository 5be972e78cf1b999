#pragma once

#include <QFrame>

class QLabel;

// A notice from the fleet over the top of the page, until the operator dismisses it; not modal, so the page and
// further commands go on. A new notice replaces the text.
class TFleetNotice : public QFrame {
  public:
    explicit TFleetNotice(QWidget *parent);

    void ShowText(const QString &text);
    QString Text() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void Place();

    QLabel *m_text;
};
