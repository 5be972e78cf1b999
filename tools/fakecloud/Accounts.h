#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The three kinds of login the service knows.
enum class AccountKind { Device, Group, Lumiface };

// The design size and scale mode a page publishes in JPIC.
struct PageDesign {
    int width = 0;
    int height = 0;
    int scaleMode = 0;             // 1 fill, anything else fit
    bool definesSetGuiLeft = true; // false serves a page whose JPIC has no setGuiLeft beside it
};

// One account of the stand-in: who may log in and what its page looks like.
struct Account {
    AccountKind kind = AccountKind::Lumiface;
    QString name; // device serial number, group name or project name
    QString password;
    QString title;    // page title
    QString pageKind; // one of PageKinds()
    std::optional<PageDesign> design;
    QString pageAddress;  // devices: host:port returned as ADDR; empty means the stand-in's own http address
    QByteArray groupInfo; // groups: the compact JSON returned by GetInfo
};

// The page kinds an account may choose.
const std::vector<QString> &PageKinds();

// All accounts, read once at start and never changed.
class AccountBook {
  public:
    // Reads the accounts file; on failure returns nothing and sets error.
    static std::optional<AccountBook> Load(const QString &path, QString *error);

    // The account of that kind and name, or null.
    const Account *Find(AccountKind kind, const QString &name) const;

  private:
    std::vector<Account> accounts;
};
