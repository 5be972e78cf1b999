#include "ProvisionCommands.h"

#include "VerbLine.h"
#include "common/TextToInt.h"
#include "items/ItemEntry.h"
#include "items/ItemManager.h"
#include "items/ItemTypeSettling.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

// What the options of add and set ask for; an option not given leaves its field as it is.
struct TItemOptions {
    std::optional<qint32> Type; // ItemTypeUnknown: settle by login
    std::optional<QString> GUIServer;
    std::optional<QString> QuvServer;
    std::optional<QString> GroupServer;
    std::optional<bool> KeepLogin;
    std::optional<bool> FullScreen;
    std::optional<bool> SwitchFullScreen;
    std::optional<bool> Zoom;
    std::optional<QString> Name; // set: a new display name
    bool Password = false;       // set: read a new password
};

std::optional<qint32> TypeByName(const QString &name)
{
    if (name == QLatin1String("auto"))
        return ItemTypeUnknown;
    if (name == QLatin1String("device"))
        return ItemTypeDevice;
    if (name == QLatin1String("group"))
        return ItemTypeGroup;
    if (name == QLatin1String("lumiface"))
        return ItemTypeLumiface;
    return std::nullopt;
}

const char *const FlagOptions[] = {"keep-login", "full-screen", "switch-full-screen", "zoom"};

// The options of add, and with forSet those of set.
void AddItemOptions(TVerbLine &line, bool forSet)
{
    line.AddOption(QStringLiteral("type"),
                   QStringLiteral("auto (log in and store the type the service settles), device, group or lumiface."),
                   QStringLiteral("TYPE"));
    line.AddOption(QStringLiteral("server"), QStringLiteral("All three custom servers."), QStringLiteral("URL"));
    for (const char *server : {"gui-server", "quv-server", "group-server"})
        line.AddOption(QString::fromLatin1(server), QStringLiteral("One custom server."), QStringLiteral("URL"));
    for (const char *flag : FlagOptions)
        line.AddOption(QString::fromLatin1(flag), QStringLiteral("0 or 1."), QStringLiteral("0|1"));
    if (forSet) {
        line.AddOption(QStringLiteral("name"), QStringLiteral("A new display name."), QStringLiteral("NAME"));
        line.AddOption(QStringLiteral("password"), QStringLiteral("Read a new password from standard input."));
    }
}

std::optional<QString> OptionalValueOr(const TVerbLine &line, const QString &name, const std::optional<QString> &other)
{
    const std::optional<QString> value = line.OptionalValue(name);
    return value ? value : other;
}

// What the options ask for (with forSet, those of set too); nullopt with the reason in badValue for a value that is
// none of the option's.
std::optional<TItemOptions> ReadItemOptions(const TVerbLine &line, bool forSet, QString *badValue)
{
    TItemOptions options;
    if (const std::optional<QString> type = line.OptionalValue(QStringLiteral("type"))) {
        options.Type = TypeByName(*type);
        if (!options.Type) {
            *badValue = QStringLiteral("bad value %1 for --type").arg(*type);
            return std::nullopt;
        }
    }
    // A server of its own wins over --server.
    const std::optional<QString> server = line.OptionalValue(QStringLiteral("server"));
    options.GUIServer = OptionalValueOr(line, QStringLiteral("gui-server"), server);
    options.QuvServer = OptionalValueOr(line, QStringLiteral("quv-server"), server);
    options.GroupServer = OptionalValueOr(line, QStringLiteral("group-server"), server);
    std::optional<bool> *const flags[] = {&options.KeepLogin, &options.FullScreen, &options.SwitchFullScreen,
                                          &options.Zoom};
    for (size_t i = 0; i < std::size(FlagOptions); ++i) {
        const QString name = QString::fromLatin1(FlagOptions[i]);
        const std::optional<QString> value = line.OptionalValue(name);
        if (!value)
            continue;
        if (*value != QLatin1String("0") && *value != QLatin1String("1")) {
            *badValue = QStringLiteral("bad value %1 for --%2").arg(*value, name);
            return std::nullopt;
        }
        *flags[i] = *value == QLatin1String("1");
    }
    if (forSet) {
        options.Name = line.OptionalValue(QStringLiteral("name"));
        options.Password = line.IsSet(QStringLiteral("password"));
    }
    return options;
}

void ApplyOptions(const TItemOptions &options, TItemEntry &entry)
{
    entry.CustGUIServer = options.GUIServer.value_or(entry.CustGUIServer);
    entry.CustQuvServer = options.QuvServer.value_or(entry.CustQuvServer);
    entry.CustGroupServer = options.GroupServer.value_or(entry.CustGroupServer);
    entry.AutoKeepLog = options.KeepLogin.value_or(entry.AutoKeepLog);
    entry.AutoFullScreen = options.FullScreen.value_or(entry.AutoFullScreen);
    entry.SwitchFullScreen = options.SwitchFullScreen.value_or(entry.SwitchFullScreen);
    entry.UseZoom = options.Zoom.value_or(entry.UseZoom);
    entry.Name = options.Name.value_or(entry.Name);
}

int Fail(QTextStream &err, const QString &file, const QString &reason)
{
    err << "QuvDeskTool: " << file << ": " << reason << Qt::endl;
    return 1;
}

// The data file at file, loaded; a missing file is an empty list when mayBeNew.
bool LoadForChange(TpcMgr &mgr, const QString &file, bool mayBeNew, QTextStream &err)
{
    if (mayBeNew && !QFileInfo::exists(file))
        return true;
    if (mgr.Load(file))
        return true;
    Fail(err, file, mgr.LastError);
    return false;
}

QString NoItemAt(const QString &position, const TpcMgr &mgr)
{
    return QStringLiteral("no item at position %1 (the file holds %2)").arg(position).arg(mgr.Count());
}

TpcItem *ItemAt(TpcMgr &mgr, const QString &file, const QString &position, QTextStream &err)
{
    const std::optional<qint32> index = TextToInt(position);
    TpcItem *item = index ? mgr.Item(*index) : nullptr;
    if (!item)
        Fail(err, file, NoItemAt(position, mgr));
    return item;
}

// Applies change to the file as it is under its lock, and saves it.
int SaveChange(TpcMgr &mgr, const QString &file, bool mayBeNew, const TListChange &change, QTextStream &err)
{
    if (!mgr.ChangeFile(file, mayBeNew, change))
        return Fail(err, file, mgr.LastError);
    return 0;
}

// Checks the entry and writes it into item (null: a new one) with the type the options ask for, settled by the
// editor's login when that is auto and the credentials are new. The reason of a refusal goes to err.
bool CheckAndApply(TpcMgr &mgr, const QString &file, const TpcItem *existing, TpcItem &item, const TItemEntry &entry,
                   const TItemOptions &options, QTextStream &err)
{
    // Scripts find items again by their display names, so a new one must not repeat one.
    const QString refusal = CheckItemEntry(mgr, existing, entry, NewNameUnique);
    if (!refusal.isEmpty()) {
        Fail(err, file, refusal);
        return false;
    }
    const bool loginNeeded = EntryNeedsLogin(existing, entry);
    ApplyItemEntry(item, entry);
    const qint32 type = options.Type.value_or(ItemTypeUnknown);
    if (type != ItemTypeUnknown) {
        item.Type = type;
        return true;
    }
    if (loginNeeded && !SettleTypeByLogin(item, mgr.HttpCache)) {
        Fail(err, file, QStringLiteral("登录错误：") + item.ErrorText());
        return false;
    }
    return true;
}

} // namespace

int AddCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("add"), QStringLiteral("Appends an item (its password read from standard input) and "
                                                         "prints its position; creates FILE when it does not exist."));
    line.AddArgument(QStringLiteral("FILE"), QStringLiteral("The data file."));
    line.AddArgument(QStringLiteral("NAME"), QStringLiteral("The display name (empty: the item editor's default)."));
    line.AddArgument(QStringLiteral("REGNAME"), QStringLiteral("The registered name."));
    AddItemOptions(line, false);
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    QString badValue;
    const std::optional<TItemOptions> options = ReadItemOptions(line, false, &badValue);
    if (!options)
        return line.UsageError(badValue, err);
    const QString file = line.Argument(0);
    TpcMgr mgr(QFileInfo(file).absolutePath());
    // The checks and the login go by the list as it is now, without the lock (a login may take long); the checks
    // are made again under the lock.
    if (!LoadForChange(mgr, file, true, err))
        return 1;
    // A new item starts as in the item editor: F11 and keeping the login on, the rest off.
    TItemEntry entry;
    entry.SwitchFullScreen = true;
    entry.AutoKeepLog = true;
    entry.RegName = line.Argument(2);
    entry.Name =
        TrimBlanks(line.Argument(1)).isEmpty() ? DefaultDisplayName(TrimBlanks(entry.RegName)) : line.Argument(1);
    entry.RegPass = in.readLine();
    ApplyOptions(*options, entry);
    TpcItem item;
    if (!CheckAndApply(mgr, file, nullptr, item, entry, *options, err))
        return 1;
    qint32 position = -1;
    const auto add = [&](TpcMgr &current) {
        const QString refusal = CheckItemEntry(current, nullptr, entry, NewNameUnique);
        if (refusal.isEmpty()) {
            current.Add(std::make_unique<TpcItem>(item));
            position = current.Count() - 1;
        }
        return refusal;
    };
    if (SaveChange(mgr, file, true, add, err) != 0)
        return 1;
    out << position << '\n';
    return 0;
}

int SetCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("set"), QStringLiteral("Changes the item at POSITION as the options ask."));
    line.AddFileAndPosition();
    AddItemOptions(line, true);
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    QString badValue;
    const std::optional<TItemOptions> options = ReadItemOptions(line, true, &badValue);
    if (!options)
        return line.UsageError(badValue, err);
    const QString file = line.Argument(0);
    const QString position = line.Argument(1);
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!LoadForChange(mgr, file, false, err))
        return 1;
    TpcItem *item = ItemAt(mgr, file, position, err);
    if (!item)
        return 1;
    TItemEntry entry = EntryOf(*item);
    ApplyOptions(*options, entry);
    if (options->Password)
        entry.RegPass = in.readLine();
    const TpcItem seen(*item);
    TpcItem changed(*item);
    if (!CheckAndApply(mgr, file, item, changed, entry, *options, err))
        return 1;
    const qint32 index = *TextToInt(position);
    const auto set = [&](TpcMgr &current) {
        TpcItem *now = current.Item(index);
        // The change was made to the item as it was read; another one at its place is not for it.
        if (!now || !SameStoredFields(*now, seen))
            return QStringLiteral("the item at position %1 was changed by another program meanwhile; nothing was "
                                  "changed")
                .arg(position);
        const QString refusal = CheckItemEntry(current, now, entry);
        if (refusal.isEmpty())
            *now = changed;
        return refusal;
    };
    return SaveChange(mgr, file, false, set, err);
}

namespace {

// remove and default: one change of the list at a position, made to the list as it is under the lock.
int ListChangeCommand(const QString &verb, const QString &description, const QStringList &args, QTextStream &out,
                      QTextStream &err)
{
    TVerbLine line(verb, description);
    line.AddFileAndPosition();
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    const QString file = line.Argument(0);
    const QString position = line.Argument(1);
    TpcMgr mgr(QFileInfo(file).absolutePath());
    const auto change = [&](TpcMgr &current) {
        const std::optional<qint32> index = TextToInt(position);
        if (!index || !current.Item(*index))
            return NoItemAt(position, current);
        if (verb == QLatin1String("remove"))
            current.Remove(*index);
        else
            current.MoveToFront(*index);
        return QString();
    };
    return SaveChange(mgr, file, false, change, err);
}

} // namespace

int RemoveCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    return ListChangeCommand(QStringLiteral("remove"), QStringLiteral("Removes the item at POSITION."), args, out, err);
}

int DefaultCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    return ListChangeCommand(QStringLiteral("default"),
                             QStringLiteral("Makes the item at POSITION the default (position 0)."), args, out, err);
}

int ListJsonCommand(const QString &file, QTextStream &out, QTextStream &err)
{
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!mgr.Load(file))
        return Fail(err, file, mgr.LastError);
    QJsonArray items;
    for (qint32 i = 0; i < mgr.Count(); ++i) {
        const TpcItem &item = *mgr.Item(i);
        items.append(QJsonObject{
            {QStringLiteral("position"), i},
            {QStringLiteral("name"), item.Name},
            {QStringLiteral("regName"), item.RegName},
            {QStringLiteral("type"), item.Type},
            {QStringLiteral("typeText"), TypeText(item)},
            {QStringLiteral("keepLogin"), item.AutoKeepLog},
            {QStringLiteral("fullScreen"), item.AutoFullScreen},
            {QStringLiteral("switchFullScreen"), item.SwitchFullScreen},
            {QStringLiteral("zoom"), item.UseZoom},
            {QStringLiteral("guiServer"), item.CustGUIServer},
            {QStringLiteral("quvServer"), item.CustQuvServer},
            {QStringLiteral("groupServer"), item.CustGroupServer},
        });
    }
    out << QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
    return 0;
}
