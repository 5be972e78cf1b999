/*
 * Carries out the add, set, remove, default and JSON listing verbs on a data file. Add and set
 * load the file without its lock, build a draft that may need a login, and then pass a change to
 * ChangeFile through SaveChange. Remove and default need no draft and pass their change on at
 * once. A TListChange answers an empty string, or the reason why it refuses. Failures about the
 * file go through Fail, which gives exit code 1, while bad options go to the line's UsageError.
 */
#include "ProvisionCommands.h"

#include "ItemOptionLine.h"
#include "VerbLine.h"
#include "common/TextToInt.h"
#include "items/ItemProvision.h"
#include "items/ItemTypeSettling.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

int Fail(QTextStream &err, const QString &file, const QString &reason)
{
    err << "QuvDeskTool: " << file << ": " << reason << Qt::endl;
    return 1;
}

// The data file at file, loaded; a missing file is an empty list when mayBeNew.
bool LoadForChange(TpcMgr &mgr, const QString &file, bool mayBeNew, QTextStream &err)
{
    // Nothing is loaded, so the manager goes on with the empty list it was made with.
    if (mayBeNew && !QFileInfo::exists(file))
        return true;
    if (mgr.Load(file))
        return true;
    Fail(err, file, mgr.LastError);
    return false;
}

TpcItem *ItemAt(TpcMgr &mgr, const QString &file, const QString &position, QTextStream &err)
{
    // Text that is no number and a number without an item end in the same NoItemAt message, which
    // also gets the count.
    const std::optional<qint32> index = TextToInt(position);
    TpcItem *item = index ? mgr.Item(*index) : nullptr;
    if (!item)
        Fail(err, file, NoItemAt(position, mgr.Count()));
    return item;
}

// Applies change to the file as it is under its lock, and saves it.
int SaveChange(TpcMgr &mgr, const QString &file, bool mayBeNew, const TListChange &change, QTextStream &err)
{
    if (!mgr.ChangeFile(file, mayBeNew, change))
        return Fail(err, file, mgr.LastError);
    return 0;
}

// The draft of the entry (see DraftItem), its type settled by the editor's login when that is asked for; the
// reason of a refusal goes to err.
std::optional<TItemDraft> Draft(TpcMgr &mgr, const QString &file, const TpcItem *existing, const TItemEntry &entry,
                                const TItemOptions &options, QTextStream &err)
{
    QString refusal;
    // existing is null for an item to add, and the item being changed for set.
    std::optional<TItemDraft> draft = DraftItem(mgr, existing, entry, options.Type, &refusal);
    if (!draft) {
        Fail(err, file, refusal);
        return std::nullopt;
    }
    // The login runs on the draft's own item, before any lock is taken. When it fails the draft is
    // dropped, so nothing has reached the file.
    if (draft->SettleByLogin && !SettleTypeByLogin(draft->Item, mgr.HttpCache, mgr.ServiceHosts)) {
        Fail(err, file, QStringLiteral("登录错误：") + draft->Item.ErrorText());
        return std::nullopt;
    }
    return draft;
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
    // Bad option values are refused before the file is loaded or the password is read.
    if (!options)
        return line.UsageError(badValue, err);
    const QString file = line.Argument(0);
    TpcMgr mgr(QFileInfo(file).absolutePath());
    // The checks and the login go by the list as it is now, without the lock (a login may take long); the checks
    // are made again under the lock.
    if (!LoadForChange(mgr, file, true, err))
        return 1;
    TItemEntry entry = NewItemEntry(line.Argument(1), line.Argument(2), in.readLine());
    // Laid over the new entry, so that the options given replace its starting values.
    ApplyItemOptions(*options, entry);
    const std::optional<TItemDraft> draft = Draft(mgr, file, nullptr, entry, *options, err);
    if (!draft)
        return 1;
    // Filled in by the change while ChangeFile runs it, so it must outlive that call. It is
    // printed only after the save succeeded, and a script never sees the -1.
    qint32 position = -1;
    if (SaveChange(mgr, file, true, AddItemChange(*draft, &position), err) != 0)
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
    // Starts from the item's present values, so a field that no option names keeps what it has.
    TItemEntry entry = EntryOf(*item);
    ApplyItemOptions(*options, entry);
    // Standard input is touched only with --password; without it the verb does not wait for a
    // line.
    if (line.IsSet(QStringLiteral("password")))
        entry.RegPass = in.readLine();
    const std::optional<TItemDraft> draft = Draft(mgr, file, item, entry, *options, err);
    if (!draft)
        return 1;
    // TextToInt has a value here, because ItemAt has already found an item at this same text. The
    // loaded item goes along with the draft, as the list may have changed since it was read.
    return SaveChange(mgr, file, false, SetItemChange(*TextToInt(position), *item, *draft), err);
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
    // A text that is no number is not refused yet; the change does it, together with a position
    // that is out of range.
    const std::optional<qint32> index = TextToInt(position);
    const TListChange change = [&](TpcMgr &current) {
        // Checked against the list under the lock, not an earlier copy: with three items 0 to 2
        // pass, and 3 is refused with the count of that moment.
        if (!index || !current.Item(*index))
            return NoItemAt(position, current.Count());
        // Whatever is not "remove" is treated as default, so a third verb needs a case of its own
        // here.
        return (verb == QLatin1String("remove") ? RemoveItemChange(*index) : DefaultItemChange(*index))(current);
    };
    return SaveChange(mgr, file, false, change, err);
}

} // namespace

// The input stream is unused; it is there so that add, set, remove and default share one
// signature.
int RemoveCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    return ListChangeCommand(QStringLiteral("remove"), QStringLiteral("Removes the item at POSITION."), args, out, err);
}

int DefaultCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    return ListChangeCommand(QStringLiteral("default"),
                             QStringLiteral("Makes the item at POSITION the default (position 0)."), args, out, err);
}

// Only reads: it loads the file and never calls ChangeFile. A load that fails prints no JSON, so
// out stays empty.
int ListJsonCommand(const QString &file, QTextStream &out, QTextStream &err)
{
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!mgr.Load(file))
        return Fail(err, file, mgr.LastError);
    QJsonArray items;
    // i is the position that set, remove and default take, so a script can pass it back to them as
    // long as the list has not changed in between.
    for (qint32 i = 0; i < mgr.Count(); ++i)
        items.append(ItemJson(*mgr.Item(i), i));
    out << QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
    return 0;
}
