/*
 * Reads the accounts file, a JSON object with one array per kind of account, into a list that
 * logins and pages search. Load hands each entry to ReadAccount, which fills in defaults and calls
 * ReadDesign for the optional page design. All three report through the same error string: an
 * empty one means success, and the first bad entry makes the whole load fail.
 */
#include "Accounts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

QString DefaultTitle(AccountKind kind, const QString &name)
{
    switch (kind) {
    case AccountKind::Device:
        return QStringLiteral("设备 %1").arg(name);
    case AccountKind::Group:
        return QStringLiteral("设备组 %1").arg(name);
    case AccountKind::Lumiface:
        break;
    }
    return QStringLiteral("组态画面 %1").arg(name);
}

// A missing or null value means that the page has no design, which is not an error. On a bad mode
// the design is still returned, so the caller has to look at error.
std::optional<PageDesign> ReadDesign(const QJsonValue &value, QString *error)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    PageDesign design;
    design.width = object.value(QLatin1String("w")).toInt();
    design.height = object.value(QLatin1String("h")).toInt();
    design.definesSetGuiLeft = object.value(QLatin1String("setGuiLeft")).toBool(true);
    const QJsonValue mode = object.value(QLatin1String("mode"));
    // A number is taken over as it is, while the names map to 1 for "fill" and 0 for "fit". A
    // missing mode counts as "fit"; an explicit null does not and is an error.
    if (mode.isDouble())
        design.scaleMode = mode.toInt();
    else if (mode.toString() == QLatin1String("fill"))
        design.scaleMode = 1;
    else if (mode.isUndefined() || mode.toString() == QLatin1String("fit"))
        design.scaleMode = 0;
    else
        *error = QStringLiteral("jpic mode must be \"fit\", \"fill\" or a number");
    return design;
}

// Reads one entry; the name field differs per kind. Sets error on a bad entry.
Account ReadAccount(AccountKind kind, const QJsonObject &entry, QString *error)
{
    Account account;
    account.kind = kind;
    account.name = entry.value(QLatin1String(kind == AccountKind::Device ? "serial" : "name")).toString();
    account.password = entry.value(QLatin1String("password")).toString();
    // The defaults also replace a value that is not a string, so a numeric title falls back to the
    // default title.
    account.title = entry.value(QLatin1String("title")).toString(DefaultTitle(kind, account.name));
    account.pageKind = entry.value(QLatin1String("page")).toString(QStringLiteral("main"));
    account.design = ReadDesign(entry.value(QLatin1String("jpic")), error);
    account.pageAddress = entry.value(QLatin1String("addr")).toString();
    // Without an info object the reply is built from the name: group "g1" gets {"name":"g1"}.
    const QJsonValue info = entry.value(QLatin1String("info"));
    const QJsonObject groupInfo =
        info.isObject() ? info.toObject() : QJsonObject{{QLatin1String("name"), account.name}};
    account.groupInfo = QJsonDocument(groupInfo).toJson(QJsonDocument::Compact);

    // The test for an empty name has to come first, because front() needs at least one character.
    if (account.name.isEmpty())
        *error = QStringLiteral("an account without a name");
    else if (kind == AccountKind::Device && !account.name.front().isDigit())
        *error = QStringLiteral("device serial number %1 does not begin with a digit").arg(account.name);
    else if (std::find(PageKinds().begin(), PageKinds().end(), account.pageKind) == PageKinds().end())
        *error = QStringLiteral("unknown page kind %1").arg(account.pageKind);
    return account;
}

} // namespace

// CloudService also builds template names from these, such as "dialogs.html" for "dialogs", so a
// new kind needs a page file or a case of its own there.
const std::vector<QString> &PageKinds()
{
    static const std::vector<QString> kinds{QStringLiteral("main"),         QStringLiteral("iframe-same"),
                                            QStringLiteral("iframe-cross"), QStringLiteral("dialogs"),
                                            QStringLiteral("download"),     QStringLiteral("popup"),
                                            QStringLiteral("hmi-demo")};
    return kinds;
}

std::optional<AccountBook> AccountBook::Load(const QString &path, QString *error)
{
    AccountBook book;
    // The loop below takes any text in error for a failed entry, so text left by the caller must
    // go first. The pointer must not be null.
    error->clear();
    // No path gives an empty book rather than a failure; every Find then returns null.
    if (path.isEmpty())
        return book;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // This covers broken JSON as well as valid JSON with something else at the top, such as an
    // array.
    if (!document.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return std::nullopt;
    }
    const std::pair<const char *, AccountKind> sections[] = {
        {"devices", AccountKind::Device}, {"groups", AccountKind::Group}, {"projects", AccountKind::Lumiface}};
    // A section that is missing or not an array reads as an empty array and adds no accounts.
    for (const auto &[section, kind] : sections) {
        for (const QJsonValue &entry : document.object().value(QLatin1String(section)).toArray()) {
            Account account = ReadAccount(kind, entry.toObject(), error);
            if (!error->isEmpty()) {
                *error = QStringLiteral("%1: %2: %3").arg(path, QLatin1String(section), *error);
                return std::nullopt;
            }
            book.accounts.push_back(std::move(account));
        }
    }
    return book;
}

const Account *AccountBook::Find(AccountKind kind, const QString &name) const
{
    // Load does not reject duplicates; of two entries with the same kind and name, the earlier one
    // wins. The pointer returned refers into the book and is valid only as long as the book is.
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const Account &a) { return a.kind == kind && a.name == name; });
    return found == accounts.end() ? nullptr : &*found;
}
