/*
 * Moves named values and nested nodes in and out of the binary archive. While storing, EnterNode
 * grows a tree below m_root and the writers append to the current node; nothing reaches the file
 * or stream until Close has BuildFile turn the tree into bytes. While loading, LoadImage checks
 * the bytes first, then m_readCurrent moves over the node records and the readers look values up
 * by name in m_file. Open or OpenLoaded must have succeeded before nodes or values are used, and
 * EnterNode and LeaveNode must pair up, since both move the one current node.
 */
#include "BinArchiveParts.h"

#include "SaveFile.h"
#include "StreamRegistry.h"
#include "ValueText.h"
#include "common/ContractCheck.h"
#include "common/DebugPrint.h"
#include "common/TextToInt.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

using namespace BinArchiveFormat;

namespace {

// Index of the last value found, shared by all binary archives of the thread: reading values in the order they
// were written costs one comparison each.
thread_local int valueHint = -1;

// Only logs; the readers that call it then return the caller's default, so a value of an
// unsuitable kind reads like an absent one.
void ReportKindMismatch()
{
    LogWarning(LogData(), QStringLiteral("false"));
}
} // namespace

CKxObjArBin::CKxObjArBin() = default;
CKxObjArBin::~CKxObjArBin() = default;

bool CKxObjArBin::Open(const QString &path, bool isStore)
{
    m_isStore = isStore;
    m_path = path;
    m_nodes.clear();
    ResetLoaded();
    if (isStore) {
        m_root = std::make_unique<TObsBinNode>();
        m_root->name = RootName;
        m_current = m_root.get();
        // The root holds number 1, the default in TObsBinNode, so the first node entered becomes
        // 2. The numbers are slots in the node table that BuildFile writes.
        m_nodeCount = 1;
        return true;
    }
    return OpenLoaded(IsObjArStreamDesignator(path) ? FindObjArStream(path)->readAll() : ReadArchiveFile(path), path);
}

bool CKxObjArBin::OpenLoaded(QByteArray bytes, const QString &path)
{
    m_isStore = false;
    m_path = path;
    m_nodes.clear();
    ResetLoaded();
    if (!LoadImage(std::move(bytes))) {
        // LoadImage may have filled some node records before it met a bad one, so they are dropped
        // here. m_readCurrent is null afterwards: nothing may be read once this has answered
        // false.
        ResetLoaded();
        return false;
    }
    return true;
}

// The single -1 kept in m_lastEntered stands for the root's depth, so back() is valid before a
// node is entered. The child caches must go together with the image, because their keys are node
// numbers and the next image uses the same numbers again.
void CKxObjArBin::ResetLoaded()
{
    m_file.clear();
    m_readNodes.clear();
    m_readCurrent = nullptr;
    m_lastEntered.assign(1, -1);
    m_childIndex.clear();
    m_lastFound = {};
}

// Only a storing archive that still has its tree writes anything. The tree is dropped after the
// write, so a second Close writes nothing, while an exception from the write leaves the tree in
// place.
bool CKxObjArBin::Close()
{
    if (m_isStore && m_root) {
        const QByteArray file = BuildFile();
        if (IsObjArStreamDesignator(m_path)) {
            QIODevice *stream = FindObjArStream(m_path);
            // A partial write counts as a failure too: the header holds the full size, and
            // LoadImage refuses bytes whose length differs from it.
            if (stream->write(file) != file.size())
                throw ObjStoreError(
                    QStringLiteral("Cannot write the stream %1: %2").arg(m_path, stream->errorString()));
        } else {
            SaveFileReplacing(m_path, file);
        }
        m_nodes.clear();
        m_root.reset();
        m_current = nullptr;
    }
    ResetLoaded();
    return true;
}

bool CKxObjArBin::EnterNode(const QString &name)
{
    if (m_isStore) {
        // Storing adds a new child even when one of that name exists. m_nodes owns the node, while
        // parent and children are plain pointers that stay valid as the vector grows. The numbers
        // run in step with m_nodes (its first entry is number 2), and BuildFile depends on that.
        auto node = std::make_unique<TObsBinNode>();
        node->parent = m_current;
        node->name = name;
        node->number = ++m_nodeCount;
        m_current->children.push_back(node.get());
        m_current = node.get();
        m_nodes.push_back(std::move(node));
        return true;
    }
    const int index = FindChildIndex(name);
    if (index < 0)
        throw ObjStoreError(QStringLiteral("EnterNode: no child node \"%1\"").arg(name));
    const ImageReader in(m_file);
    // The index belongs to the depth being left, so it is set before the new depth gets its own
    // -1. Once LeaveNode has popped that, the next search begins at the following sibling.
    m_lastEntered.back() = index;
    m_lastEntered.push_back(-1);
    // The child table holds numbers counted from 1, hence the - 1; LoadImage has checked that they
    // lie within the node table.
    m_readCurrent = &m_readNodes[in.U32(m_readCurrent->children + 4 * quint32(index)) - 1];
    return true;
}

bool CKxObjArBin::LeaveNode()
{
    if (m_isStore) {
        if (!m_current->parent)
            KX_REQUIRE(false);
        m_current = m_current->parent;
        return true;
    }
    if (m_readCurrent->parent == 0)
        throw ObjStoreError(QStringLiteral("LeaveNode: already at the root"));
    m_readCurrent = &m_readNodes[m_readCurrent->parent - 1];
    // A damaged image may name any node as parent; the hints only need to stay in step for valid ones.
    if (m_lastEntered.size() > 1)
        m_lastEntered.pop_back();
    else
        m_lastEntered.back() = -1;
    return true;
}

// Tries the sibling after the one last entered, then the last lookup, then the hash of names. With
// three children all named "Item", the first search yields 0 from the hash; after entering and
// leaving that one, next is 1 and the second "Item" is found. Past the third, the search falls
// back to index 0.
int CKxObjArBin::FindChildIndex(const QString &name) const
{
    const ImageReader in(m_file);
    const auto childNamed = [&](quint32 index) {
        const quint32 child = in.U32(m_readCurrent->children + 4 * index);
        return in.TextEquals(m_readNodes[child - 1].name, name);
    };
    const qint64 next = qint64(m_lastEntered.back()) + 1;
    if (next > 0 && next < qint64(m_readCurrent->childCount) && childNamed(quint32(next)))
        return int(next);
    const quint32 number = quint32(m_readCurrent - m_readNodes.data());
    if (m_lastFound.node == number && m_lastFound.name == name)
        return m_lastFound.index;
    auto indexed = m_childIndex.find(number);
    if (indexed == m_childIndex.end()) {
        QHash<QString, int> names;
        names.reserve(qsizetype(m_readCurrent->childCount));
        for (quint32 i = 0; i < m_readCurrent->childCount; ++i) {
            const quint32 child = in.U32(m_readCurrent->children + 4 * i);
            const QString childName = in.Text(m_readNodes[child - 1].name);
            if (!names.contains(childName)) // of several with one name, the first is the one read
                names.insert(childName, int(i));
        }
        indexed = m_childIndex.emplace(number, std::move(names)).first;
    }
    // A miss is kept as well, with index -1, so asking again for an absent name in the same node
    // needs no hash lookup.
    m_lastFound = {number, indexed->second.value(name, -1), name};
    return m_lastFound.index;
}

bool CKxObjArBin::HasNode(const QString &name)
{
    if (!m_isStore)
        return FindChildIndex(name) >= 0;
    for (const TObsBinNode *child : m_current->children)
        if (child->name == name)
            return true;
    return false;
}

// For values a, b, c and a hint of -1, a is found by the scan, which sets the hint to 0; b then
// matches at 1 and c at 2. An absent name costs a full scan and puts the hint back to -1.
int CKxObjArBin::FindValue(const QString &name) const
{
    const ImageReader in(m_file);
    const quint32 count = m_readCurrent->valueCount;
    const auto nameAt = [&](quint32 index) {
        return m_readCurrent->block + in.U32(m_readCurrent->directory + DirectoryEntrySize * index);
    };
    const int candidate = ++valueHint;
    // The hint may stem from another node or archive, so both range and name are checked.
    // Candidate 0 is left to the scan, which tests that entry first anyway.
    if (candidate > 0 && quint32(candidate) < count && in.TextEquals(nameAt(quint32(candidate)), name))
        return candidate;
    for (quint32 i = 0; i < count; ++i) {
        if (in.TextEquals(nameAt(i), name)) {
            valueHint = int(i);
            return int(i);
        }
    }
    valueHint = -1;
    return -1;
}

std::optional<CKxObjArBin::StoredValue> CKxObjArBin::LocateValue(const QString &name) const
{
    // While storing, m_readCurrent is null and there is no image to search.
    KX_REQUIRE(!m_isStore);
    const int index = FindValue(name);
    if (index < 0)
        return std::nullopt;
    const ImageReader in(m_file);
    const quint32 entry = m_readCurrent->directory + DirectoryEntrySize * quint32(index);
    // A directory entry holds the name offset at 0, the data offset at 4 and the kind at 8. Both
    // offsets count from the node's block, so the block is added to get a position in m_file.
    return StoredValue{in.I32(entry + 8), m_readCurrent->block + in.U32(entry + 4)};
}

QString CKxObjArBin::ReadString(const QString &name, const QString &def)
{
    const auto value = LocateValue(name);
    if (!value)
        return def;
    // Numbers are not converted here; ValueAsText gives the text of numeric values.
    if (value->tag != ObsTypeString) {
        ReportKindMismatch();
        return def;
    }
    return ImageReader(m_file).Text(value->data);
}

qint32 CKxObjArBin::ReadInt(const QString &name, qint32 def)
{
    const auto value = LocateValue(name);
    if (!value)
        return def;
    const ImageReader in(m_file);
    const quint32 data = value->data;
    switch (value->tag) {
    case ObsTypeString:
        return TextToIntDef(in.Text(data), def);
    case ObsTypeInt:
        return in.I32(data);
    // A float lands here as well: it is reported and answered with def, not rounded.
    default:
        ReportKindMismatch();
        return def;
    }
}

double CKxObjArBin::ReadFloat(const QString &name, double def)
{
    const auto value = LocateValue(name);
    if (!value)
        return def;
    const ImageReader in(m_file);
    const quint32 data = value->data;
    switch (value->tag) {
    case ObsTypeString:
        return TextToFloat(in.Text(data)).value_or(def);
    case ObsTypeInt:
        return double(in.I32(data));
    case ObsTypeFloat:
        return in.F64(data);
    default:
        ReportKindMismatch();
        return def;
    }
}

QString CKxObjArBin::ValueAsText(const QString &name)
{
    const auto value = LocateValue(name);
    if (!value)
        return QString();
    const ImageReader in(m_file);
    const quint32 data = value->data;
    switch (value->tag) {
    case ObsTypeString:
        return in.Text(data);
    case ObsTypeInt:
        return QString::number(in.I32(data));
    case ObsTypeFloat:
        return FloatToText(in.F64(data));
    // LoadImage accepts unknown kinds without checking their data offset, so the data must not be
    // read here.
    default:
        return QStringLiteral("(unknown kind %1)").arg(value->tag);
    }
}

// Appends the name and records where the data will begin, so the caller must append the data at
// once. For a first value "Age" holding an integer, the name takes 2 * 3 + 2 = 8 bytes at 0, the
// data starts at 8, and the next name starts at 12.
CKxObjArBin::TObsBinNode &CKxObjArBin::StartValue(const QString &name, qint32 tag)
{
    KX_REQUIRE(m_isStore);
    TObsBinNode &node = *m_current;
    const auto nameAt = quint32(node.valueArea.size());
    node.AppendText(name);
    node.values.push_back({nameAt, quint32(node.valueArea.size()), tag});
    return node;
}

void CKxObjArBin::WriteString(const QString &name, const QString &value)
{
    StartValue(name, ObsTypeString).AppendText(value);
}

void CKxObjArBin::WriteInt(const QString &name, qint32 value)
{
    StartValue(name, ObsTypeInt).AppendNumber(value);
}

void CKxObjArBin::WriteFloat(const QString &name, double value)
{
    quint64 bits;
    // Copies the bit pattern without converting the number, so that it is stored as eight
    // little-endian bytes; F64 does the reverse.
    std::memcpy(&bits, &value, sizeof bits);
    StartValue(name, ObsTypeFloat).AppendNumber(bits);
}

QStringList CKxObjArBin::ChildNames() const
{
    QStringList names;
    if (m_isStore) {
        for (const TObsBinNode *child : m_current->children)
            names.append(child->name);
        return names;
    }
    const ImageReader in(m_file);
    for (quint32 i = 0; i < m_readCurrent->childCount; ++i)
        names.append(in.Text(m_readNodes[in.U32(m_readCurrent->children + 4 * i) - 1].name));
    return names;
}

QStringList CKxObjArBin::ValueNames() const
{
    QStringList names;
    if (m_isStore) {
        // While storing, name offsets count from the start of the node's own valueArea, so the
        // reader is set on that buffer instead of on a file.
        const ImageReader area(m_current->valueArea);
        for (const TObsValue &value : m_current->values)
            names.append(area.Text(value.name));
        return names;
    }
    const ImageReader in(m_file);
    for (quint32 i = 0; i < m_readCurrent->valueCount; ++i)
        names.append(in.Text(m_readCurrent->block + in.U32(m_readCurrent->directory + DirectoryEntrySize * i)));
    return names;
}
