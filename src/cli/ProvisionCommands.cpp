#include "ProvisionCommands.h"

#include "ItemEntry.h"
#include "ItemManager.h"
#include "ItemTypeSettling.h"
#include "TextToInt.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

const char ProvisionUsage[] =
    "       QuvDeskTool add FILE NAME REGNAME [OPTIONS]     (password on standard input)\n"
    "       QuvDeskTool set FILE POSITION [OPTIONS] [--name NAME] [--password]\n"
    "       QuvDeskTool remove FILE POSITION\n"
    "       QuvDeskTool default FILE POSITION\n"
    "       QuvDeskTool list --json FILE\n"
    "OPTIONS: --type auto|device|group|lumiface  --server URL  --gui-server URL  --quv-server URL\n"
    "         --group-server URL  --keep-login 0|1  --full-screen 0|1  --switch-full-screen 0|1  --zoom 0|1\n";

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

// A usage error: the reason, then the usage lines.
struct TUsageError {
    QString Reason;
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

// Parses options from args; --password and --name only when forSet. Nullopt and the reason in usage on failure.
std::optional<TItemOptions> ParseOptions(const QStringList &args, bool forSet, TUsageError &usage)
{
    TItemOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &option = args[i];
        if (forSet && option == QLatin1String("--password")) {
            options.Password = true;
            continue;
        }
        if (!option.startsWith(QLatin1String("--")) || i + 1 >= args.size()) {
            usage.Reason = option.startsWith(QLatin1String("--"))
                               ? QStringLiteral("option %1 needs a value").arg(option)
                               : QStringLiteral("unexpected argument %1").arg(option);
            return std::nullopt;
        }
        const QString value = args[++i];
        auto flag = [&](std::optional<bool> &field) {
            if (value != QLatin1String("0") && value != QLatin1String("1"))
                return false;
            field = value == QLatin1String("1");
            return true;
        };
        bool valid = true;
        if (option == QLatin1String("--type")) {
            options.Type = TypeByName(value);
            valid = options.Type.has_value();
        } else if (forSet && option == QLatin1String("--name")) {
            options.Name = value;
        } else if (option == QLatin1String("--server")) {
            options.GUIServer = options.QuvServer = options.GroupServer = value;
        } else if (option == QLatin1String("--gui-server")) {
            options.GUIServer = value;
        } else if (option == QLatin1String("--quv-server")) {
            options.QuvServer = value;
        } else if (option == QLatin1String("--group-server")) {
            options.GroupServer = value;
        } else if (option == QLatin1String("--keep-login")) {
            valid = flag(options.KeepLogin);
        } else if (option == QLatin1String("--full-screen")) {
            valid = flag(options.FullScreen);
        } else if (option == QLatin1String("--switch-full-screen")) {
            valid = flag(options.SwitchFullScreen);
        } else if (option == QLatin1String("--zoom")) {
            valid = flag(options.Zoom);
        } else {
            usage.Reason = QStringLiteral("unknown option %1").arg(option);
            return std::nullopt;
        }
        if (!valid) {
            usage.Reason = QStringLiteral("bad value %1 for %2").arg(value, option);
            return std::nullopt;
        }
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

int UsageFail(QTextStream &err, const QString &reason)
{
    err << "QuvDeskTool: " << reason << '\n' << "usage: " << QString::fromUtf8(ProvisionUsage).mid(7);
    return 2;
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

// The item's stored fields, to see whether another program changed it.
bool SameStoredItem(const TpcItem &a, const TpcItem &b)
{
    return EntryOf(a) == EntryOf(b) && a.Type == b.Type && a.AppPass == b.AppPass;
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

int AddCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    TUsageError usage;
    const std::optional<TItemOptions> options = ParseOptions(args.mid(4), false, usage);
    if (!options)
        return UsageFail(err, usage.Reason);
    const QString &file = args[1];
    TpcMgr mgr(QFileInfo(file).absolutePath());
    // The checks and the login go by the list as it is now, without the lock (a login may take long); the checks
    // are made again under the lock.
    if (!LoadForChange(mgr, file, true, err))
        return 1;
    // A new item starts as in the item editor: F11 and keeping the login on, the rest off.
    TItemEntry entry;
    entry.SwitchFullScreen = true;
    entry.AutoKeepLog = true;
    entry.RegName = args[3];
    entry.Name = TrimBlanks(args[2]).isEmpty() ? DefaultDisplayName(TrimBlanks(args[3])) : args[2];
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

int SetCommand(const QStringList &args, QTextStream &in, QTextStream &err)
{
    TUsageError usage;
    const std::optional<TItemOptions> options = ParseOptions(args.mid(3), true, usage);
    if (!options)
        return UsageFail(err, usage.Reason);
    const QString &file = args[1];
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!LoadForChange(mgr, file, false, err))
        return 1;
    TpcItem *item = ItemAt(mgr, file, args[2], err);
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
    const qint32 index = *TextToInt(args[2]);
    const auto set = [&](TpcMgr &current) {
        TpcItem *now = current.Item(index);
        // The change was made to the item as it was read; another one at its place is not for it.
        if (!now || !SameStoredItem(*now, seen))
            return QStringLiteral("the item at position %1 was changed by another program meanwhile; nothing was "
                                  "changed")
                .arg(args[2]);
        const QString refusal = CheckItemEntry(current, now, entry);
        if (refusal.isEmpty())
            *now = changed;
        return refusal;
    };
    return SaveChange(mgr, file, false, set, err);
}

// remove and default: one change of the list at a position, made to the list as it is under the lock.
int ListChangeCommand(const QStringList &args, QTextStream &err)
{
    const QString &file = args[1];
    TpcMgr mgr(QFileInfo(file).absolutePath());
    const auto change = [&args](TpcMgr &current) {
        const std::optional<qint32> index = TextToInt(args[2]);
        if (!index || !current.Item(*index))
            return NoItemAt(args[2], current);
        if (args[0] == QLatin1String("remove"))
            current.Remove(*index);
        else
            current.MoveToFront(*index);
        return QString();
    };
    return SaveChange(mgr, file, false, change, err);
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

} // namespace

bool IsProvisionCommand(const QStringList &args)
{
    const QString verb = args.value(0);
    return verb == QLatin1String("add") || verb == QLatin1String("set") || verb == QLatin1String("remove") ||
           verb == QLatin1String("default") ||
           (verb == QLatin1String("list") && args.value(1) == QLatin1String("--json"));
}

int ProvisionCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    if (verb == QLatin1String("add") && args.size() >= 4)
        return AddCommand(args, in, out, err);
    if (verb == QLatin1String("set") && args.size() >= 3)
        return SetCommand(args, in, err);
    if ((verb == QLatin1String("remove") || verb == QLatin1String("default")) && args.size() == 3)
        return ListChangeCommand(args, err);
    if (verb == QLatin1String("list") && args.size() == 3)
        return ListJsonCommand(args[2], out, err);
    return UsageFail(err, QStringLiteral("wrong number of arguments for %1").arg(verb));
}
