/*
 * Carries out configuration commands from the fleet and answers through the done callback, whose
 * first argument is an error text, empty on success. Carry picks the handler. Changes of items and
 * of the PIN are made on a fresh copy of the data file's list, saved, and only then read back into
 * the runner's own manager. Adding or editing an item runs through ChangeItem, StoreDraft, Save
 * and Apply, with a login in between when the type needs one, so the answer can come after Carry
 * has returned. Start must run first for passwords to be accepted.
 */
#include "RemoteConfig.h"

#include "common/DebugPrint.h"
#include "items/ConfigEdit.h"
#include "items/ExitPin.h"
#include "items/ItemTypeSettling.h"
#include "supervisor/PageSupervisor.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// A setting's value is one line of reasonable length.
constexpr qsizetype MaxValueChars = 1024;

const QString EffectKey = QStringLiteral("effect");
const QString EffectNow = QStringLiteral("now");
const QString EffectNextStart = QStringLiteral("next start");

QJsonObject Effect(const QString &effect, QJsonObject result = {})
{
    result.insert(EffectKey, effect);
    return result;
}

// The key as the list spells it; empty when it is not on the list.
QString SettableKey(const QString &key)
{
    // Returning the list's own spelling, "Screen" for "screen", lets ValueProblem compare the key
    // exactly and writes one spelling to the file.
    for (const QString &settable : SettableConfigKeys()) {
        if (settable.compare(key, Qt::CaseInsensitive) == 0)
            return settable;
    }
    return QString();
}

// Why the value cannot stand in the configuration file; empty when it can.
QString ValueProblem(const QString &key, const QString &value)
{
    if (value.size() > MaxValueChars)
        return QStringLiteral("the value of %1 is longer than %2 characters").arg(key).arg(MaxValueChars);
    // A line break is among these characters: the file holds one key=value per line, so a break
    // would let one value add a line for another key.
    for (const QChar c : value) {
        if (c.unicode() < u' ' || c.unicode() == 0x7f)
            return QStringLiteral("the value of %1 holds a control character").arg(key);
    }
    // Any other value of this key is a program that the runner would start.
    if (key == QLatin1String("OnScreenKeyboard") && value != QLatin1String("0") && value != QLatin1String("1"))
        return QStringLiteral("OnScreenKeyboard takes 0 or 1 here: a keyboard program is set on the panel itself");
    return QString();
}

} // namespace

const QStringList &SettableConfigKeys()
{
    static const QStringList keys{
        QStringLiteral("AllowedHosts"),       QStringLiteral("DisplaySchedule"),
        QStringLiteral("DisplayWakeMinutes"), QStringLiteral("ForceScaleMode"),
        QStringLiteral("HideCursorSeconds"),  QStringLiteral("KeepScreenOn"),
        QStringLiteral("LogResize"),          QStringLiteral("LoginTimeoutSeconds"),
        QStringLiteral("MemoryLimitMB"),      QStringLiteral("NoRetry"),
        QStringLiteral("OnScreenKeyboard"),   QStringLiteral("PanelGroups"),
        QStringLiteral("RetryMaxSeconds"),    QStringLiteral("Screen"),
        QStringLiteral("WatchdogSeconds"),
    };
    return keys;
}

TRemoteConfig::TRemoteConfig(TpcMgr &mgr, QObject *parent) : QObject(parent), m_mgr(mgr) {}

void TRemoteConfig::Start()
{
    QString error;
    // On failure m_sealKey stays empty, which SealKey and OpenPassword take as having no key; the
    // other commands still work.
    m_sealKey = LoadOrMakeSealKey(QFileInfo(m_mgr.DataPath).dir().filePath(SealKeyFileName), &error);
    if (!m_sealKey)
        LogWarning(LogFleet(), QStringLiteral("Fleet link: item commands take no password: %1").arg(error));
}

QString TRemoteConfig::SealKey() const
{
    return m_sealKey ? QString::fromLatin1(m_sealKey->Public.toBase64()) : QString();
}

void TRemoteConfig::Carry(const TFleetCommand &command, const TReplyDone &done)
{
    switch (command.Cmd) {
    case TFleetCommand::ConfigGet:
        return GetConfig(done);
    case TFleetCommand::ConfigSet:
        return SetConfig(command.Fields, done);
    case TFleetCommand::PinSet:
        return SetPin(command.Fields, done);
    // Everything else counts as an item command; ChangeItem treats whatever is not a remove, a
    // default or an add as an edit of an existing item.
    default:
        return ChangeItem(command, done);
    }
}

void TRemoteConfig::GetConfig(const TReplyDone &done) const
{
    QString error;
    // Read from disk rather than from m_mgr, so the answer includes settings that are saved but
    // wait for the next start.
    const std::shared_ptr<TpcMgr> file = ReadFile(&error);
    if (!file)
        return done(error, {});
    QJsonArray items;
    // The index goes along with the item because item commands name an item by its position.
    for (qint32 i = 0; i < file->Count(); ++i)
        items.append(ItemJson(*file->Item(i), i));
    QJsonObject settings;
    for (const QString &line : file->Config.Lines) {
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        // The first "=" splits the line, so "A=b=c" gives key "A" with value "b=c". Lines without
        // a key are skipped, and of a repeated key the first line counts.
        if (separator > 0 && !settings.contains(line.left(separator)))
            settings.insert(line.left(separator), line.mid(separator + 1));
    }
    // Of the exit PIN only its presence is told, not the hash.
    done(QString(), QJsonObject{{QStringLiteral("items"), items},
                                {QStringLiteral("config"), settings},
                                {QStringLiteral("settable"), QJsonArray::fromStringList(SettableConfigKeys())},
                                {QStringLiteral("exitPin"), !file->SysSetting.ExitPin.isEmpty()}});
}

void TRemoteConfig::SetConfig(const QJsonObject &fields, const TReplyDone &done)
{
    const QJsonValue keyValue = fields.value(QStringLiteral("key"));
    const QJsonValue value = fields.value(QStringLiteral("value"));
    if (!keyValue.isString())
        return done(QStringLiteral("\"key\" must be a text"), {});
    const QString key = SettableKey(keyValue.toString());
    if (key.isEmpty())
        return done(QStringLiteral("%1 cannot be set from the fleet; these can: %2")
                        .arg(keyValue.toString().left(64), SettableConfigKeys().join(QStringLiteral(", "))),
                    {});
    // A missing "value" is undefined, not null, so leaving it out is refused instead of removing
    // the key.
    if (!value.isString() && !value.isNull())
        return done(QStringLiteral("\"value\" must be a text, or null to remove the key"), {});
    if (value.isString()) {
        if (const QString problem = ValueProblem(key, value.toString()); !problem.isEmpty())
            return done(problem, {});
    }
    const QString path = QDir(m_mgr.ProgramDir).filePath(ConfigFileName);
    // An empty optional removes the key, while an empty text is still a value to set.
    const std::optional<QString> setTo = value.isString() ? std::optional(value.toString()) : std::nullopt;
    if (const QString error = EditConfigFile(path, key, setTo, LockWaitMs); !error.isEmpty())
        return done(error, {});
    // The log names the key but not the value.
    LogInfo(LogFleet(),
            QStringLiteral("Fleet link: %1 %2").arg(key, setTo ? QStringLiteral("set") : QStringLiteral("removed")));
    done(QString(), Effect(EffectNextStart, {{QStringLiteral("changed"), key}}));
}

void TRemoteConfig::SetPin(const QJsonObject &fields, const TReplyDone &done)
{
    const QJsonValue hash = fields.value(QStringLiteral("hash"));
    // The PIN itself never travels: only its slow hash, which the panel cannot tell from the PIN's own.
    if (!hash.isString() || (!hash.toString().isEmpty() && (!hash.toString().startsWith(QLatin1String("$argon2id$")) ||
                                                            IsExitPinDamaged(hash.toString()))))
        return done(QStringLiteral("\"hash\" must be an Argon2id hash of the PIN (QuvDeskTool remote pin-set), or "
                                   "empty to clear it"),
                    {});
    QString error;
    const std::shared_ptr<TpcMgr> file = ReadFile(&error);
    if (!file)
        return done(error, {});
    if (error = Save(*file, ExitPinChange(hash.toString())); !error.isEmpty())
        return done(error, {});
    // The change was saved through a separate manager, so the runner's own must read the file
    // again to match it.
    m_mgr.Reload();
    done(QString(), Effect(EffectNextStart, {{QStringLiteral("exitPin"), !hash.toString().isEmpty()}}));
}

void TRemoteConfig::ChangeItem(const TFleetCommand &command, const TReplyDone &done)
{
    QString error;
    const std::shared_ptr<TpcMgr> file = ReadFile(&error);
    if (!file)
        return done(error, {});
    // Taken before the save and the reload, because Apply compares it with the command's position
    // in the old order.
    const int shownBefore = ShownPosition();
    if (command.Cmd == TFleetCommand::ItemRemove || command.Cmd == TFleetCommand::ItemDefault) {
        if (!file->Item(command.Position))
            return done(NoItemAt(QString::number(command.Position), file->Count()), {});
        const TListChange change = command.Cmd == TFleetCommand::ItemRemove ? RemoveItemChange(command.Position)
                                                                            : DefaultItemChange(command.Position);
        if (error = Save(*file, change); !error.isEmpty())
            return done(error, {});
        return Apply(command, shownBefore, {}, done);
    }
    const std::optional<TItemOptions> options = ItemOptionsFromJson(command.Fields, &error);
    if (!options)
        return done(error, {});
    const QJsonValue sealed = command.Fields.value(QStringLiteral("password"));
    std::optional<QString> password;
    // Without a "password" field the optional stays empty and an edit keeps the old password; a
    // field that is present but cannot be opened, null included, ends the command.
    if (!sealed.isUndefined() && !(password = OpenPassword(sealed, &error)))
        return done(error, {});
    const TpcItem *existing = nullptr;
    TItemEntry entry;
    if (command.Cmd == TFleetCommand::ItemAdd) {
        const QJsonValue regName = command.Fields.value(QStringLiteral("regName"));
        if (!regName.isString() || !password)
            return done(QStringLiteral("item-add needs \"regName\" and \"password\""), {});
        entry = NewItemEntry(options->Name.value_or(QString()), regName.toString(), *password);
    } else {
        existing = file->Item(command.Position);
        if (!existing)
            return done(NoItemAt(QString::number(command.Position), file->Count()), {});
        // An edit starts from the item's present values, so whatever the command leaves out stays
        // as it was.
        entry = EntryOf(*existing);
        if (password)
            entry.RegPass = *password;
    }
    ApplyItemOptions(*options, entry);
    std::optional<TItemDraft> draft = DraftItem(*file, existing, entry, options->Type, &error);
    if (!draft)
        return done(error, {});
    // The draft and the file's list are shared because a login's callback may need them after this
    // call has returned.
    StoreDraft(command, file, std::make_shared<TItemDraft>(std::move(*draft)), done);
}

void TRemoteConfig::StoreDraft(const TFleetCommand &command, std::shared_ptr<TpcMgr> file,
                               std::shared_ptr<TItemDraft> draft, const TReplyDone &done)
{
    if (draft->SettleByLogin) {
        // The login that settles the type runs off this thread; the draft is stored when it is over.
        draft->SettleByLogin = false;
        return m_mgr.Logins.Start(
            draft->Item, this,
            [this, command, file, draft, done](bool ok, const TpcItem &settled) {
                if (!ok)
                    return done(QStringLiteral("登录错误：") + settled.ErrorText(), {});
                draft->Item.Type = settled.Type;
                StoreDraft(command, file, draft, done);
            },
            SettleTypeByLogin);
    }
    // Looked up here and not handed over from ChangeItem, since the screen may have moved to
    // another item during the login.
    const int shownBefore = ShownPosition();
    qint32 position = command.Position;
    const TListChange change = command.Cmd == TFleetCommand::ItemAdd
                                   ? AddItemChange(*draft, &position)
                                   : SetItemChange(command.Position, *file->Item(command.Position), *draft);
    if (const QString error = Save(*file, change); !error.isEmpty())
        return done(error, {});
    // For an add, AddItemChange was given the address of position, so it is read only after the
    // save. Apply and the reply then use the same number.
    TFleetCommand stored = command;
    stored.Position = position;
    Apply(stored, shownBefore, {{QStringLiteral("position"), position}}, done);
}

QString TRemoteConfig::Save(TpcMgr &file, const TListChange &change)
{
    // Set on the fresh manager for each save, so that a file locked by another program holds up
    // the interface for a bounded time.
    file.LockWaitMs = LockWaitMs;
    return file.ChangeFile(m_mgr.DataPath, false, change) ? QString() : file.LastError;
}

void TRemoteConfig::Apply(const TFleetCommand &command, int shownBefore, QJsonObject result, const TReplyDone &done)
{
    LogInfo(LogFleet(), QStringLiteral("Fleet link: %1 saved to the data file").arg(CommandName(command.Cmd)));
    // The items to show are looked up in the list after this reload, not before it.
    m_mgr.Reload();
    // What the screen shows must follow: the shown item changed or gone, or another item made the default.
    TpcItem *show = nullptr;
    // With position 2 shown, an edit of 2 shows it again, and removing 2 or making 0 the default
    // shows the item now at 0. Making 2 the default, removing 0 or adding an item leaves the
    // screen alone.
    if (command.Cmd == TFleetCommand::ItemSet && command.Position == shownBefore)
        show = m_mgr.Item(command.Position);
    else if ((command.Cmd == TFleetCommand::ItemDefault && command.Position != shownBefore) ||
             (command.Cmd == TFleetCommand::ItemRemove && command.Position == shownBefore))
        show = m_mgr.Item(0);
    // Nothing to show, an emptied list or no supervisor yet: the change is saved and the reply
    // says "next start".
    if (!show || !m_supervisor)
        return done(QString(), Effect(EffectNextStart, result));
    result = Effect(EffectNow, result);
    // The reply waits for the supervisor's outcome, so the callback keeps its own copies of done
    // and result.
    m_supervisor->Show(*show, [done, result](const QString &error) mutable {
        // The change is saved whatever the login says now; the reply tells both.
        if (!error.isEmpty())
            result.insert(QStringLiteral("screenError"), error);
        done(QString(), result);
    });
}

int TRemoteConfig::ShownPosition() const
{
    if (!m_supervisor || !m_supervisor->Item())
        return -1;
    for (qint32 i = 0; i < m_mgr.Count(); ++i) {
        // Items are compared by address, so two entries with equal contents stay distinct; an item
        // from a ReadFile copy would not match.
        if (m_mgr.Item(i) == m_supervisor->Item())
            return i;
    }
    return -1;
}

std::shared_ptr<TpcMgr> TRemoteConfig::ReadFile(QString *error) const
{
    // A separate manager keeps a failed load or an abandoned change out of the list the runner is
    // using.
    auto file = std::make_shared<TpcMgr>(m_mgr.ProgramDir);
    if (!file->Load(m_mgr.DataPath)) {
        *error = file->LastError;
        return nullptr;
    }
    return file;
}

std::optional<QString> TRemoteConfig::OpenPassword(const QJsonValue &sealed, QString *error) const
{
    if (!m_sealKey) {
        *error = QStringLiteral("this panel has no seal key: it takes no password");
        return std::nullopt;
    }
    // Checked here because toString would turn a number or null into an empty text.
    if (!sealed.isString()) {
        *error = QStringLiteral("\"password\" must be the password sealed to the panel's key (base64)");
        return std::nullopt;
    }
    return OpenSealedText(*m_sealKey, sealed.toString(), error);
}
