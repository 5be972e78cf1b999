#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QProcess>
#include <QTimer>
#include <QtGui/qwindowdefs.h>

class QWidget;

// The keyboard program for the configuration's OnScreenKeyboard value: none for "0" or nothing, the system's
// on-screen keyboard (onboard) for "1", else the value itself, a program with its arguments.
QString KeyboardCommand(const QString &setting);
// True when the value asks for the system keyboard, which goes inside the kiosk's window.
bool IsEmbeddedKeyboard(const QString &setting);

// An on-screen keyboard that shows while a text field of the page or of a dialog has focus and hides when focus
// leaves it (a short settling time keeps a move between two fields from flickering).
// - Embedded: the program runs in XEmbed mode (it prints its window's id, as onboard --xid does); that window is
//   shown over the lower part of the host window, so it is above a full-screen kiosk, and sized to fill it. The
//   program stays running between fields.
// - Otherwise the program is a window of its own, started when a field takes focus and ended when focus leaves.
class TOnScreenKeyboard : public QObject {
    Q_OBJECT
  public:
    // host: the window the embedded keyboard goes into; null for a program with a window of its own.
    TOnScreenKeyboard(const QString &commandLine, QWidget *host, QObject *parent = nullptr);
    ~TOnScreenKeyboard() override;

    bool IsShown() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void Settle();
    void Show();
    void Hide();
    void ReadWindowId();
    QRect EmbeddedRect() const;
    void PlaceEmbedded();

    QString m_program;
    QStringList m_arguments;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_embedded; // the container of the program's window, once it said which
    WId m_embeddedId = 0;
    QProcess m_process;
    QTimer m_settle;
    QTimer m_resize;
    int m_settleSize = 0;
    QByteArray m_output;
    bool m_wanted = false;
    bool m_failed = false;
    bool m_ending = false; // terminated by Hide, not yet finished
};
