#include "ItemEntry.h"

#include "ItemFields.h"
#include "ItemManager.h"
#include "PassScramble.h"
#include "service/ParsedUrl.h"

#include <QUrl>

namespace {

// A custom server is empty (the built-in one counts) or an http(s) address the client can split.
bool IsServerAddress(const QString &server)
{
    if (server.isEmpty())
        return true;
    const QUrl url(server, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    return url.isValid() && web && !url.host().isEmpty() && TwhParsedURL(server).IsValid();
}

// What the item keeps of a value as entered: texts without their surrounding blanks.
QString StoredForm(const QString &text)
{
    return TrimBlanks(text);
}

bool StoredForm(bool flag)
{
    return flag;
}

} // namespace

TItemEntry EntryOf(const TpcItem &item)
{
    TItemEntry entry;
    ForEachItemField([&](const auto &field) {
        if (field.Entry)
            entry.*field.Entry = item.*field.Item;
    });
    return entry;
}

QString CheckItemEntry(const TpcMgr &mgr, const TpcItem *item, const TItemEntry &entry, TNewItemName newName)
{
    const QString regName = TrimBlanks(entry.RegName);
    const QString regPass = TrimBlanks(entry.RegPass);
    if (regName.isEmpty() || regPass.isEmpty())
        return QStringLiteral("项目名称和密码不可为空");
    // The data file keeps 16 characters of a password; a longer one would be cut without a word.
    if (regPass.size() > MaxPassLength)
        return QStringLiteral("密码不能超过%1个字符").arg(MaxPassLength);
    if (item ? entry.Name != item->Name : newName == NewNameUnique) {
        // Renaming an item to its own name in other letter case or with blanks is no clash.
        const QString name = TrimBlanks(entry.Name);
        const TpcItem *holder = mgr.FindByName(name);
        if (holder && holder != item)
            return QStringLiteral("显示名已被使用: ") + name;
    }
    // A server that cannot be split would only fail at every login.
    for (const QString &server : {entry.CustQuvServer, entry.CustGroupServer, entry.CustGUIServer}) {
        if (!IsServerAddress(TrimBlanks(server)))
            return QStringLiteral("服务器地址无效: ") + TrimBlanks(server);
    }
    return QString();
}

bool EntryNeedsLogin(const TpcItem *item, const TItemEntry &entry)
{
    return !item || TrimBlanks(entry.RegName) != item->RegName || TrimBlanks(entry.RegPass) != item->RegPass;
}

void ApplyItemEntry(TpcItem &item, const TItemEntry &entry)
{
    ForEachItemField([&](const auto &field) {
        if (field.Entry)
            item.*field.Item = StoredForm(entry.*field.Entry);
    });
}

QString DefaultDisplayName(const QString &regName)
{
    return IsDeviceName(regName) ? QStringLiteral("设备") + regName : regName;
}

QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}
