/*
 * Sets or clears the exit PIN in a data file. The PIN goes from the first input line through the
 * digit check and the hash, and only the hash enters the settings, by a change that ChangeFile
 * applies and saves.
 */
#include "PinCommand.h"

#include "VerbLine.h"
#include "items/ExitPin.h"
#include "items/ItemManager.h"

#include <QFileInfo>

namespace {

int Fail(QTextStream &err, const QString &file, const QString &reason)
{
    err << "QuvDeskTool: " << file << ": " << reason << Qt::endl;
    return 1;
}

} // namespace

int PinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("pin"),
                   QStringLiteral("Sets the exit PIN (%1 to %2 digits) read from standard input; "
                                  "an empty line clears it.")
                       .arg(ExitPinMinDigits)
                       .arg(ExitPinMaxDigits));
    line.AddArgument(QStringLiteral("FILE"), QStringLiteral("The data file."));
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    const QString file = line.Argument(0);
    QString pin = in.readLine();
    // Input with CRLF line ends leaves a carriage return, which would fail the digit check and
    // make an empty line look like a PIN.
    if (pin.endsWith(QLatin1Char('\r')))
        pin.chop(1);
    if (!pin.isEmpty() && !IsValidExitPin(pin))
        return Fail(err, file,
                    QStringLiteral("the PIN must be %1 to %2 digits").arg(ExitPinMinDigits).arg(ExitPinMaxDigits));
    // The slow hash before the lock, which other programs may be waiting for.
    const std::optional<QString> hash = pin.isEmpty() ? QString() : HashExitPin(pin);
    // Clearing gives a present but empty string, so only a failed hash has no value here.
    if (!hash)
        return Fail(err, file, QStringLiteral("the PIN could not be hashed"));
    TpcMgr mgr(QFileInfo(file).absolutePath());
    // The change is made to the manager it is handed; the empty string it returns means no
    // refusal.
    const auto setPin = [&hash](TpcMgr &current) {
        current.SysSetting.ExitPin = *hash;
        return QString();
    };
    if (!mgr.ChangeFile(file, false, setPin))
        return Fail(err, file, mgr.LastError);
    out << (pin.isEmpty() ? "exit PIN cleared" : "exit PIN set") << '\n';
    return 0;
}
