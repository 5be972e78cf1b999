/*
 * Builds one configuration command for a panel and sends it over the broker. RemoteVerbs says how
 * many arguments each verb takes and whether item options may come with it; since one command line
 * declares the options of all verbs, RemoteCommand itself refuses the mixes that make no sense.
 * After the checks it fills a JSON object, hashes a PIN or seals a password, lets OutgoingCommand
 * add the id and signature, and leaves publishing and waiting to TCommandSender, whose result is
 * the exit code.
 */
#include "FleetCommands.h"

#include "BrokerCommandLine.h"
#include "CommandSender.h"
#include "ItemOptionLine.h"
#include "OutgoingCommand.h"
#include "common/TextToInt.h"
#include "fleet/SealedSecret.h"
#include "items/ExitPin.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What each configuration verb takes after PANEL VERB, for the usage line and its checks.
struct TRemoteVerb {
    const char *Name;
    int Arguments;     // how many after the verb
    bool ItemOptions;  // takes the item options
    const char *Usage; // the arguments, for the usage error
};

// The counts are those without --unset. A name beginning with "item-", other than item-add, is
// taken below to have POSITION as its first argument, so a new verb has to fit that or get its own
// branch.
const TRemoteVerb RemoteVerbs[] = {
    {"item-add", 2, true, "item-add NAME REGNAME [OPTIONS] (the password on standard input)"},
    {"item-set", 1, true, "item-set POSITION [OPTIONS] [--name NAME] [--password]"},
    {"item-remove", 1, false, "item-remove POSITION"},
    {"item-default", 1, false, "item-default POSITION"},
    {"config-set", 2, false, "config-set KEY VALUE, or config-set KEY --unset"},
    {"config-get", 0, false, "config-get"},
    {"pin-set", 0, false, "pin-set (the PIN on standard input; an empty line clears it)"},
};

// Points into the static table, so the result stays valid; null for a name that is not in it. The
// match is exact, including case.
const TRemoteVerb *FindVerb(const QString &name)
{
    for (const TRemoteVerb &verb : RemoteVerbs) {
        if (name == QLatin1String(verb.Name))
            return &verb;
    }
    return nullptr;
}

// Made from the table, so the help text and the unknown verb error name the same verbs.
QString VerbList()
{
    QStringList names;
    for (const TRemoteVerb &verb : RemoteVerbs)
        names << QString::fromLatin1(verb.Name);
    return names.join(QStringLiteral(", "));
}

// The password read from standard input, sealed to the key the panel reports in its retained status.
std::optional<QString> SealedPassword(const TFleetTopics &topics, const TBrokerArgs &broker, int waitMs, QString *error)
{
    const QString password = ReadInputLine();
    // Needs a round trip to the broker, because the key to seal to is known only from the panel's
    // status.
    const std::optional<TPanelStatus> status = ReadRetainedStatus(topics, broker, waitMs, error);
    if (!status)
        return std::nullopt;
    // Without a key the command ends here; the password is never sent unsealed instead.
    if (status->SealKey.isEmpty()) {
        *error = QStringLiteral("panel %1 reports no key to seal a password to (an older version, or its seal key "
                                "could not be made: see its log)")
                     .arg(topics.Panel);
        return std::nullopt;
    }
    return SealText(status->SealKey, password, error);
}

} // namespace

int RemoteCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("remote"),
                   QStringLiteral("Changes or reads a panel's items, exit PIN or settings over the broker (%1) and "
                                  "prints its reply; 1 when it did not answer in time or not ok.")
                       .arg(VerbList()));
    AddBrokerOptions(line);
    line.AddArgument(QStringLiteral("PANEL"), QStringLiteral("The panel's id."));
    line.AddArgument(QStringLiteral("VERB"), VerbList());
    // Both are optional to the parser because the verbs take from none to two; the exact count is
    // checked against the table after parsing.
    line.AddArgument(QStringLiteral("ARG"), QStringLiteral("The verb's arguments."), true);
    line.AddArgument(QStringLiteral("ARG2"), QStringLiteral("The verb's second argument."), true);
    // Declared in the set form, as item-set needs --name and --password; item-add is kept from
    // using them further down.
    AddItemOptions(line, true);
    line.AddOption(QStringLiteral("unset"), QStringLiteral("config-set: remove the key."));
    line.AddOption(QStringLiteral("key"), QStringLiteral("Sign the command with this secret key (made by keygen)."),
                   QStringLiteral("SECRET-KEY-FILE"));
    AddWaitOption(line);
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    // The broker's URL is argument 0 and PANEL argument 1, so the verb is at 2 and its own
    // arguments start at 3.
    const TRemoteVerb *verb = FindVerb(line.Argument(2));
    if (!verb)
        return line.UsageError(QStringLiteral("unknown verb %1; one of %2").arg(line.Argument(2), VerbList()), err);
    const QStringList verbArgs = line.Arguments().mid(3);
    const bool unset = line.IsSet(QStringLiteral("unset"));
    // --unset takes the place of VALUE: config-set KEY --unset expects 2 - 1 = 1 argument. For
    // item-remove --unset without a position the count would match at 0, so the verb's name is
    // checked as well; for pin-set --unset the -1 matches nothing.
    const int expected = verb->Arguments - (unset ? 1 : 0);
    if (verbArgs.size() != expected || (unset && QLatin1String(verb->Name) != QLatin1String("config-set")))
        return line.UsageError(QStringLiteral("usage: remote BROKER-URL PANEL %1").arg(QLatin1String(verb->Usage)),
                               err);
    QString badValue;
    const std::optional<TItemOptions> options = ReadItemOptions(line, true, &badValue);
    if (!options)
        return line.UsageError(badValue, err);
    const bool password = line.IsSet(QStringLiteral("password"));
    // The JSON form is empty when no item option was given, which makes it the test for any of
    // them; the password is not part of it and is added by hand.
    const bool anyItemOption = !ItemOptionsJson(*options).isEmpty() || password;
    const QString name = QString::fromLatin1(verb->Name);
    // item-add has NAME as an argument and reads a password in every case, so --name and
    // --password are refused there, as is --zoom with item-remove.
    if (anyItemOption && (!verb->ItemOptions || (name == QLatin1String("item-add") && (options->Name || password))))
        return line.UsageError(QStringLiteral("usage: remote BROKER-URL PANEL %1").arg(QLatin1String(verb->Usage)),
                               err);
    const std::optional<int> waitMs = ReadWaitOption(line);
    if (!waitMs)
        return line.UsageError(WaitOptionRange(), err);
    // The id becomes part of the topics, so it is checked before they are built and before
    // anything is sent.
    if (QString why = CheckPanelId(line.Argument(1)); !why.isEmpty())
        return ToolFail(err, why);
    QString error;
    const std::optional<TBrokerArgs> broker = ReadBrokerArgs(line, &error);
    if (!broker)
        return ToolFail(err, error);
    const TFleetTopics topics{broker->Root, line.Argument(1)};

    // Starts from the item options under their JSON names; for a verb that takes none the object
    // is empty at this point.
    QJsonObject command = ItemOptionsJson(*options);
    // config-get enters none of the branches below and goes out with this field alone.
    command.insert(QStringLiteral("cmd"), name);
    if (name == QLatin1String("item-add")) {
        command.insert(QStringLiteral("name"), verbArgs[0]);
        command.insert(QStringLiteral("regName"), verbArgs[1]);
    } else if (name.startsWith(QLatin1String("item-"))) {
        // Only the form is checked here: -1 is a number but refused, while a position past the end
        // of the list is for the panel to answer.
        const std::optional<qint32> position = TextToInt(verbArgs[0]);
        if (!position || *position < 0)
            return line.UsageError(QStringLiteral("POSITION must be a whole number from 0: %1").arg(verbArgs[0]), err);
        command.insert(QStringLiteral("position"), *position);
    } else if (name == QLatin1String("config-set")) {
        command.insert(QStringLiteral("key"), verbArgs[0]);
        // JSON null asks for removal, so an empty VALUE stays a value of its own. VALUE travels as
        // a string, even when it looks like a number.
        command.insert(QStringLiteral("value"), unset ? QJsonValue(QJsonValue::Null) : QJsonValue(verbArgs[1]));
    } else if (name == QLatin1String("pin-set")) {
        const QString pin = ReadInputLine();
        if (!pin.isEmpty() && !IsValidExitPin(pin))
            return ToolFail(
                err, QStringLiteral("the PIN must be %1 to %2 digits").arg(ExitPinMinDigits).arg(ExitPinMaxDigits));
        // Only the slow hash travels: the broker and its clients never see the PIN.
        const std::optional<QString> hash = pin.isEmpty() ? QString() : HashExitPin(pin);
        // An empty line gives a present but empty hash, which clears the PIN; only a failed hash
        // stops here.
        if (!hash)
            return ToolFail(err, QStringLiteral("the PIN could not be hashed"));
        command.insert(QStringLiteral("hash"), *hash);
    }
    if (name == QLatin1String("item-add") || password) {
        // Done last, so that a bad position ends the run before any input is read or the broker is
        // asked. The same wait is given to this status read and again to the reply, so a run can
        // take about twice that long.
        const std::optional<QString> sealed = SealedPassword(topics, *broker, *waitMs, &error);
        if (!sealed)
            return ToolFail(err, error);
        command.insert(QStringLiteral("password"), *sealed);
    }
    const QJsonDocument document(command);
    // Without --key the file name is empty and the command goes out unsigned. The command always
    // has an id afterwards, since it is an object.
    const std::optional<TOutgoingCommand> outgoing = OutgoingCommand(
        document, document.toJson(QJsonDocument::Compact), topics.Command(), line.Value(QStringLiteral("key")), &error);
    if (!outgoing)
        return ToolFail(err, error);
    return TCommandSender(topics, *outgoing, *broker, QString(), *waitMs, out, err).Run();
}
