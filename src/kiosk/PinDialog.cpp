/*
 * The pad's buttons and the hardware keyboard both end in Type, Erase and Submit, so the same
 * checks hold for either. Submit hands the typed PIN to m_check and records the outcome in the
 * caller's back-off, from which ShowWait derives whether the keys are enabled and what the message
 * says. While a wait runs, m_waitTick calls ShowWait again until nothing remains. A damaged PIN
 * disables the keys instead and leaves only cancelling.
 */
#include "PinDialog.h"

#include "PinBackoff.h"
#include "common/DialogWindow.h"
#include "common/TouchSize.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

// A key's height: a tenth of the screen's height, so that the whole pad fits from 800 x 480 up and stays big on a
// large screen, never less than a finger's target.
int KeyHeightFor(const QRect &area)
{
    // The width counts on narrow screens: three keys of 7/5 of the height, with spacing and
    // margins, take about 5 heights, so a sixth of the width leaves room. An area of 800 x 480
    // gives min(48, 133) = 48 before the lower limit.
    return std::max(TouchTargetPixels, std::min(area.height() / 10, area.width() / 6));
}

QPushButton *PadKey(const QString &caption, const char *name, int height, QWidget *parent)
{
    auto *key = new QPushButton(caption, parent);
    key->setObjectName(QLatin1String(name));
    key->setMinimumSize(height * 7 / 5, height);
    key->setFocusPolicy(Qt::NoFocus); // the dialog itself takes the keyboard
    key->setAutoDefault(false);
    return key;
}

} // namespace

TPinDialog::TPinDialog(std::function<TExitPinCheck(const QString &)> check, TPinBackoff &backoff, bool damaged,
                       QWidget *parent)
    : QDialog(parent), m_check(std::move(check)), m_backoff(backoff), m_damaged(damaged)
{
    setObjectName(QStringLiteral("PinDialog"));
    setWindowTitle(QStringLiteral("退出密码"));
    setModal(true);
    KeepOverKiosk(*this);
    const int keyHeight = KeyHeightFor(DialogArea(*this));
    QFont big = font();
    big.setPixelSize(std::max(16, keyHeight * 3 / 8));
    setFont(big);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(keyHeight / 4, keyHeight / 4, keyHeight / 4, keyHeight / 4);
    layout->setSpacing(keyHeight / 8);
    layout->addWidget(new QLabel(QStringLiteral("请输入退出密码"), this));
    m_pin = new QLineEdit(this);
    m_pin->setObjectName(QStringLiteral("pinText"));
    m_pin->setEchoMode(QLineEdit::Password);
    // Read-only and without focus, the field takes no keystrokes itself; they reach keyPressEvent,
    // and the text changes through insert() and backspace(), which still work on it.
    m_pin->setReadOnly(true);
    m_pin->setFocusPolicy(Qt::NoFocus);
    m_pin->setMaxLength(ExitPinMaxDigits);
    layout->addWidget(m_pin);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("pinMessage"));
    QFont small = font();
    small.setPixelSize(big.pixelSize() * 2 / 3);
    m_message->setFont(small);
    layout->addWidget(m_message);

    auto *pad = new QGridLayout;
    pad->setSpacing(keyHeight / 8);
    static const char *const digitNames[] = {"pinKey0", "pinKey1", "pinKey2", "pinKey3", "pinKey4",
                                             "pinKey5", "pinKey6", "pinKey7", "pinKey8", "pinKey9"};
    for (int digit = 0; digit <= 9; ++digit) {
        QPushButton *key = PadKey(QString::number(digit), digitNames[digit], keyHeight, this);
        connect(key, &QPushButton::clicked, this, [this, digit] { Type(QChar(u'0' + digit)); });
        m_keys << key;
        // Digits 1 to 9 fill three rows from the top, so 5 lands at row 4 / 3 = 1, column 4 % 3 =
        // 1; 0 sits alone in the middle below them.
        if (digit == 0)
            pad->addWidget(key, 3, 1);
        else
            pad->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
    }
    QPushButton *erase = PadKey(QStringLiteral("⌫"), "pinBack", keyHeight, this);
    connect(erase, &QPushButton::clicked, this, &TPinDialog::Erase);
    pad->addWidget(erase, 3, 2);
    QPushButton *clear = PadKey(QStringLiteral("清除"), "pinClear", keyHeight, this);
    connect(clear, &QPushButton::clicked, m_pin, &QLineEdit::clear);
    pad->addWidget(clear, 3, 0);
    QPushButton *cancel = PadKey(QStringLiteral("取消"), "pinCancel", keyHeight, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    pad->addWidget(cancel, 4, 0);
    QPushButton *ok = PadKey(QStringLiteral("确定"), "pinOk", keyHeight, this);
    connect(ok, &QPushButton::clicked, this, &TPinDialog::Submit);
    pad->addWidget(ok, 4, 1, 1, 2);
    // Cancel is left out, so the dialog can still be closed during a wait or with a damaged PIN.
    m_keys << erase << clear << ok;
    layout->addLayout(pad);

    // Several looks a second, so the countdown and the keys follow the clock closely.
    m_waitTick.setInterval(200);
    connect(&m_waitTick, &QTimer::timeout, this, &TPinDialog::ShowWait);
    if (m_damaged) {
        m_message->setText(QStringLiteral("退出密码已损坏，无法解锁。"));
        for (QPushButton *key : std::as_const(m_keys))
            key->setEnabled(false);
    } else {
        ShowWait(); // a wait earned before this dialog still counts
    }
}

void TPinDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // only a show by the program fits the dialog.
    if (!event->spontaneous())
        FitToScreen(*this);
}

QString TPinDialog::Message() const
{
    return m_message->text();
}

void TPinDialog::keyPressEvent(QKeyEvent *event)
{
    // Going by the text rather than the key code accepts the digits of the main row and the keypad
    // alike.
    const QString text = event->text();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
        Type(text[0]);
    else if (event->key() == Qt::Key_Backspace)
        Erase();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Submit();
    else
        QDialog::keyPressEvent(event); // Escape cancels
}

void TPinDialog::Type(QChar digit)
{
    // Disabled buttons do not stop the hardware keyboard, so the wait and the damage are checked
    // here too.
    if (!m_damaged && m_backoff.RemainingMs() == 0)
        m_pin->insert(QString(digit));
}

void TPinDialog::Erase()
{
    m_pin->backspace();
}

void TPinDialog::Submit()
{
    // An empty PIN is dropped before the check, so pressing OK by mistake costs no wait.
    if (m_damaged || m_backoff.RemainingMs() > 0 || m_pin->text().isEmpty())
        return;
    const QString pin = m_pin->text();
    // Cleared before the outcome is known, so a refused PIN does not stay in the field for the
    // next try.
    m_pin->clear();
    switch (m_check(pin)) {
    // With no PIN set there is nothing to match, so this counts as success.
    case TExitPinCheck::NoPin:
    case TExitPinCheck::Match:
        m_backoff.RecordMatch();
        accept();
        return;
    case TExitPinCheck::Damaged:
        m_damaged = true;
        m_message->setText(QStringLiteral("退出密码已损坏，无法解锁。"));
        for (QPushButton *key : std::as_const(m_keys))
            key->setEnabled(false);
        return;
    case TExitPinCheck::Mismatch:
        // The miss is recorded first because ShowWait reads the wait from the back-off.
        m_backoff.RecordMiss();
        ShowWait();
        return;
    }
}

void TPinDialog::ShowWait()
{
    const qint64 remaining = m_backoff.RemainingMs();
    for (QPushButton *key : std::as_const(m_keys))
        key->setEnabled(remaining == 0);
    if (remaining > 0) {
        // Rounded up, so 1500 ms shows 2 and the last moments show 1 rather than 0.
        const int seconds = int(std::ceil(remaining / 1000.0));
        m_message->setText(QStringLiteral("密码错误，请 %1 秒后重试").arg(seconds));
        m_waitTick.start();
    } else if (m_waitTick.isActive()) {
        m_waitTick.stop();
        // Reached only when a wait has just run out; a dialog opened without one keeps its empty
        // message.
        m_message->setText(QStringLiteral("请重新输入"));
    }
}
