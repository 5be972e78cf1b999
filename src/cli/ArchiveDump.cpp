#include "ArchiveDump.h"

#include <QSet>

namespace {

void DumpNode(CKxObjAr &ar, const QString &name, int depth, QTextStream &out)
{
    // Real archives are a few levels deep; a deeper one is damaged or hostile and would exhaust the stack.
    if (depth > MaxDumpDepth)
        throw ObjStoreError(QStringLiteral("nodes nested deeper than %1 levels").arg(MaxDumpDepth));
    const QString indent(2 * depth, QLatin1Char(' '));
    out << indent << name << '\n';
    for (const QString &value : ar.ValueNames())
        out << indent << "  " << value << " = " << ar.ValueAsText(value) << '\n';
    QSet<QString> seen;
    for (const QString &child : ar.ChildNames()) {
        // Children are found by name, so of several with one name only the first can be read.
        if (seen.contains(child)) {
            out << indent << "  " << child << " (same name again: not readable)\n";
            continue;
        }
        seen.insert(child);
        ar.EnterNode(child);
        DumpNode(ar, child, depth + 1, out);
        ar.LeaveNode();
    }
}

} // namespace

void DumpArchive(CKxObjAr &ar, QTextStream &out)
{
    DumpNode(ar, QStringLiteral("(root)"), 0, out);
}
