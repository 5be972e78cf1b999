/*
 * Declares the item options on a verb's command line and turns the ones given into a TItemOptions.
 * The two public functions work as a pair: AddItemOptions runs before the line is parsed,
 * ReadItemOptions after it, both with the same forSet. FlagOptions feeds both, so the declared
 * flags and the flags read back keep the same names. An option that was not given stays empty in
 * the result.
 */
#include "ItemOptionLine.h"

namespace {

// The order counts: ReadItemOptions stores entry i through the i-th pointer of its flags array, so
// a new flag goes into both at the same place.
const char *const FlagOptions[] = {"keep-login", "full-screen", "switch-full-screen", "zoom"};

std::optional<QString> OptionalValueOr(const TVerbLine &line, const QString &name, const std::optional<QString> &other)
{
    const std::optional<QString> value = line.OptionalValue(name);
    return value ? value : other;
}

} // namespace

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
        // Declared without a value name, as a bare switch. ReadItemOptions does not report it; a
        // caller asks IsSet for it and reads the password itself.
        line.AddOption(QStringLiteral("password"), QStringLiteral("Read a new password from standard input."));
    }
}

std::optional<TItemOptions> ReadItemOptions(const TVerbLine &line, bool forSet, QString *badValue)
{
    TItemOptions options;
    if (const std::optional<QString> type = line.OptionalValue(QStringLiteral("type"))) {
        options.Type = ItemTypeByName(*type);
        if (!options.Type) {
            *badValue = QStringLiteral("bad value %1 for --type").arg(*type);
            return std::nullopt;
        }
    }
    // A server of its own wins over --server.
    const std::optional<QString> server = line.OptionalValue(QStringLiteral("server"));
    // With --server A --gui-server B, GUIServer becomes B and the other two A; with neither option
    // all three stay empty.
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
        // Only the exact texts 0 and 1 pass; "true" or "01" is refused here instead of being
        // stored as false below.
        if (*value != QLatin1String("0") && *value != QLatin1String("1")) {
            *badValue = QStringLiteral("bad value %1 for --%2").arg(*value, name);
            return std::nullopt;
        }
        *flags[i] = *value == QLatin1String("1");
    }
    if (forSet)
        options.Name = line.OptionalValue(QStringLiteral("name"));
    return options;
}
