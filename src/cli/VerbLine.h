#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <optional>

// The command line of one of QuvDeskTool's verbs on Qt's parser: -h/--help and --version, options before or after
// the arguments ("--" ends them; a negative number is an argument), and a usage error with exit code 2 for an unknown
// option, a missing value or a wrong number of arguments.
class TVerbLine {
  public:
    TVerbLine(const QString &verb, const QString &description);

    // The next argument, named in the usage line as name; optional ones come last.
    void AddArgument(const QString &name, const QString &description, bool optional = false);
    // FILE and POSITION: a data file and an item's position in it.
    void AddFileAndPosition();
    void AddOption(const QCommandLineOption &option) { m_parser.addOption(option); }
    // A flag (no value) or, with valueName, an option that takes one.
    void AddOption(const QString &name, const QString &description, const QString &valueName = QString());

    // Parses args (those after the verb). Nullopt when the verb is to run; else the exit code, the help, the
    // version or the usage error printed.
    std::optional<int> Parse(const QStringList &args, QTextStream &out, QTextStream &err);

    QStringList Arguments() const { return m_arguments; }
    QString Argument(qsizetype index) const { return m_arguments.value(index); }
    bool IsSet(const QString &name) const { return m_parser.isSet(name); }
    QString Value(const QString &name) const { return m_parser.value(name); }
    std::optional<QString> OptionalValue(const QString &name) const;

    // The reason and how to get help on err; answers 2.
    int UsageError(const QString &reason, QTextStream &err) const;

  private:
    QString HelpText() const;

    QString m_verb;
    QCommandLineParser m_parser;
    QStringList m_arguments;
    qsizetype m_required = 0;
    qsizetype m_optional = 0;
};

// The version line of every verb and of the tool.
QString ToolVersionLine();
