/*
 * Wraps Qt's command line parser for one verb. The Add calls must come before Parse, since they
 * declare the options and count the required and optional arguments that Parse checks against.
 * Parse hides negative numbers from Qt, takes the mark off the positional arguments again, then
 * answers help, version or a wrong count itself.
 */
#include "VerbLine.h"

#include <QRegularExpression>

namespace {

// A negative number is an argument (a position that a script got wrong), never an option: no verb has options of
// digits. Qt's parser reads anything after a dash as one, so such an argument stands in it behind this mark.
constexpr QChar NumberMark(0x1);

bool IsNegativeNumber(const QString &arg)
{
    static const QRegularExpression number(QStringLiteral("^-[0-9]+$"));
    return number.match(arg).hasMatch();
}

} // namespace

TVerbLine::TVerbLine(const QString &verb, const QString &description) : m_verb(verb)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
    m_parser.addVersionOption();
}

void TVerbLine::AddArgument(const QString &name, const QString &description, bool optional)
{
    // The brackets show an optional argument in the usage line only; Qt does not enforce the
    // number, so the counts kept here do.
    m_parser.addPositionalArgument(name, description, optional ? QLatin1Char('[') + name + QLatin1Char(']') : name);
    (optional ? m_optional : m_required) += 1;
}

void TVerbLine::AddFileAndPosition()
{
    AddArgument(QStringLiteral("FILE"), QStringLiteral("The data file."));
    AddArgument(QStringLiteral("POSITION"), QStringLiteral("The item's position, from 0."));
}

void TVerbLine::AddOption(const QString &name, const QString &description, const QString &valueName)
{
    m_parser.addOption(QCommandLineOption(name, description, valueName));
}

std::optional<int> TVerbLine::Parse(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // Qt's parser skips the first entry as the program's name, so one is put before the verb's
    // arguments.
    QStringList marked{QStringLiteral("QuvDeskTool")};
    for (const QString &arg : args)
        marked << (IsNegativeNumber(arg) ? NumberMark + arg : arg);
    // Unlike process(), parse() does not end the program on an error, so the exit code stays with
    // the caller.
    if (!m_parser.parse(marked))
        return UsageError(m_parser.errorText(), err);
    m_arguments = m_parser.positionalArguments();
    for (QString &arg : m_arguments) {
        if (arg.startsWith(NumberMark))
            arg.remove(0, 1);
    }
    // Help and version come before the count, so that --help works without the required arguments.
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all"))) {
        out << HelpText();
        return 0;
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        out << ToolVersionLine() << '\n';
        return 0;
    }
    const qsizetype count = m_arguments.size();
    if (count < m_required || count > m_required + m_optional) {
        // With two required arguments and three given, the message says "takes 2 arguments, not
        // 3"; with none declared it says "no arguments".
        const QString wanted = m_optional > 0 ? QStringLiteral("%1 to %2").arg(m_required).arg(m_required + m_optional)
                               : m_required > 0 ? QString::number(m_required)
                                                : QStringLiteral("no");
        return UsageError(QStringLiteral("%1 takes %2 argument%3, not %4")
                              .arg(m_verb, wanted, m_required + m_optional == 1 ? QString() : QStringLiteral("s"))
                              .arg(count),
                          err);
    }
    return std::nullopt;
}

std::optional<QString> TVerbLine::OptionalValue(const QString &name) const
{
    // Tells an option that was not given from one given with an empty value.
    return m_parser.isSet(name) ? std::optional(m_parser.value(name)) : std::nullopt;
}

int TVerbLine::UsageError(const QString &reason, QTextStream &err) const
{
    err << "QuvDeskTool " << m_verb << ": " << reason << '\n'
        << "Try 'QuvDeskTool " << m_verb << " --help' for more information." << Qt::endl;
    return 2;
}

QString TVerbLine::HelpText() const
{
    // Qt's first line names the program alone; the verb belongs there too.
    QString text = m_parser.helpText();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString usage = QStringLiteral("Usage: QuvDeskTool ") + m_verb + QStringLiteral(" [options]");
    const QString synopsis = text.left(end);
    const qsizetype options = synopsis.indexOf(QLatin1String("[options]"));
    // Keeps what Qt wrote after "[options]" (9 characters), so the argument names follow the verb;
    // without that text the usage line ends at the verb's own "[options]".
    if (options >= 0)
        usage += synopsis.mid(options + 9);
    return usage + text.mid(end);
}

QString ToolVersionLine()
{
    return QStringLiteral("QuvDeskTool ") + QStringLiteral(QUV_VERSION);
}
