/*
 * Lets the user replace or clear the exit PIN kept in the settings. The dialog only collects two
 * hidden entries; ApplyExitPin checks, hashes and saves them and answers with the reason of a
 * refusal, and the dialog stays open until that answer is empty or the user cancels. The stored
 * hash is not touched before the checks have passed.
 */
#include "ExitPinEditor.h"

#include "common/MessageDialogs.h"
#include "items/ExitPin.h"
#include "items/ItemManager.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

QLineEdit *PinEntry(const char *name, QWidget *parent)
{
    auto *entry = new QLineEdit(parent);
    entry->setObjectName(QLatin1String(name));
    entry->setEchoMode(QLineEdit::Password);
    entry->setMaxLength(ExitPinMaxDigits);
    // The pattern also matches no digits at all, since two empty entries are how the PIN is
    // cleared; the minimum length is left to ApplyExitPin.
    entry->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), entry));
    return entry;
}

} // namespace

QString ApplyExitPin(TpcMgr &mgr, const QString &pin, const QString &repeated)
{
    // Compared before the test for empty, so one filled and one empty entry is a refusal and not a
    // clearing.
    if (pin != repeated)
        return QStringLiteral("两次输入的密码不一致。");
    if (pin.isEmpty()) {
        mgr.SysSetting.ExitPin.clear();
    } else {
        if (!IsValidExitPin(pin))
            return QStringLiteral("退出密码须为 %1 到 %2 位数字。").arg(ExitPinMinDigits).arg(ExitPinMaxDigits);
        const std::optional<QString> hash = HashExitPin(pin);
        if (!hash)
            return QStringLiteral("无法计算密码的散列值。");
        mgr.SysSetting.ExitPin = *hash;
    }
    mgr.SaveAndRefresh();
    return QString();
}

void EditExitPin(TpcMgr &mgr, QWidget *owner)
{
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("dlgExitPin"));
    dialog.setWindowTitle(QStringLiteral("退出密码"));
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("运行程序离开全屏或关闭时要求输入此密码。两项都留空则清除密码。"), &dialog));
    QLineEdit *pin = PinEntry("edtPin", &dialog);
    QLineEdit *repeated = PinEntry("edtPinRepeat", &dialog);
    form->addRow(QStringLiteral("新密码："), pin);
    form->addRow(QStringLiteral("再次输入："), repeated);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing the locals by reference holds because exec() below returns only once the dialog
    // has closed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QString refusal = ApplyExitPin(mgr, pin->text(), repeated->text());
        if (refusal.isEmpty())
            dialog.accept();
        else
            ShowError(refusal, &dialog);
    });
    dialog.exec();
}
