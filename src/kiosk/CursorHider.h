#pragma once

#include <QObject>
#include <QTimer>

// Hides the mouse pointer after a time without pointer motion and shows it again on the next motion; a touch
// never shows it (its synthesized mouse events do not count as motion). Works on every display stack Qt draws on.
class TCursorHider : public QObject {
    Q_OBJECT
  public:
    // seconds without motion before the pointer hides.
    explicit TCursorHider(int seconds, QObject *parent = nullptr);
    ~TCursorHider() override;

    // True while the pointer is hidden.
    bool IsHidden() const { return m_hidden; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void Hide();
    void Show();

    QTimer m_idle;
    bool m_hidden = false;
};
