#include "BinArchive.h"

#include "ContractCheck.h"
#include "DebugPrint.h"
#include "SaveFile.h"
#include "StreamRegistry.h"
#include "TextToInt.h"
#include "ValueText.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace {
enum : qint32 { ObsTypeString = 0, ObsTypeInt = -1, ObsTypeFloat = -2 };

const QString rootName = QStringLiteral("BIN_OBJ_STORE");
constexpr quint32 blockHeaderSize = 24;
constexpr quint32 directoryEntrySize = 12;

// Index of the last value found, shared by all binary archives of the thread: reading values in the order they
// were written costs one comparison each.
thread_local int valueHint = -1;

quint32 TextBytes(const QString &text)
{
    return quint32(text.size()) * 2 + 2;
}

void ReportKindMismatch()
{
    DebugPrint(QStringLiteral("false"));
}
} // namespace

// Where one value stands in its node's value area, and its kind.
struct CKxObjArBin::TObsValue {
    quint32 name = 0;
    quint32 data = 0;
    qint32 tag = ObsTypeString;
};

// A node while storing. Values are kept in their block form (name, then data) as they are written, so that a
// large archive holds one buffer per node instead of objects per value.
struct CKxObjArBin::TObsBinNode {
    TObsBinNode *parent = nullptr;
    QString name;
    std::vector<TObsBinNode *> children;
    qint32 number = 1;
    std::vector<TObsValue> values;
    QByteArray valueArea;

    void AppendText(const QString &text)
    {
        const qsizetype at = valueArea.size();
        valueArea.resize(at + qsizetype(TextBytes(text)));
        qToLittleEndian<char16_t>(text.utf16(), text.size(), valueArea.data() + at);
        valueArea[valueArea.size() - 2] = 0;
        valueArea[valueArea.size() - 1] = 0;
    }
    template <typename T> void AppendNumber(T value)
    {
        const qsizetype at = valueArea.size();
        valueArea.resize(at + qsizetype(sizeof(T)));
        qToLittleEndian(value, valueArea.data() + at);
    }
};

// A validated node block of the loaded image; offsets are from the start of the file.
struct CKxObjArBin::TObsBinNodeRead {
    quint32 block = 0;
    quint32 blockSize = 0;
    quint32 parent = 0;
    quint32 childCount = 0;
    quint32 valueCount = 0;
    quint32 children = 0;
    quint32 directory = 0;
    quint32 name = 0;
};

// Little-endian reads from the loaded file; callers pass offsets that validation has proven inside it.
class CKxObjArBin::ImageReader {
  public:
    explicit ImageReader(const QByteArray &file) : m_data(reinterpret_cast<const uchar *>(file.constData())) {}

    quint32 U32(quint64 offset) const { return qFromLittleEndian<quint32>(m_data + offset); }
    qint32 I32(quint64 offset) const { return qFromLittleEndian<qint32>(m_data + offset); }
    char16_t Unit(quint64 offset) const { return qFromLittleEndian<char16_t>(m_data + offset); }
    double F64(quint64 offset) const
    {
        const quint64 bits = qFromLittleEndian<quint64>(m_data + offset);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // True when a zero code unit starts at or after offset and ends by end.
    bool TerminatedBefore(quint64 offset, quint64 end) const
    {
        for (; offset + 2 <= end; offset += 2)
            if (Unit(offset) == 0)
                return true;
        return false;
    }

    // The zero-terminated text at offset (its terminator proven inside the image).
    QString Text(quint64 offset) const
    {
        qsizetype length = 0;
        while (Unit(offset + 2 * quint64(length)) != 0)
            ++length;
        QString text(length, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(m_data + offset, length, text.data());
        return text;
    }

    // Exact comparison of the zero-terminated text at offset with name; never reads past the terminator.
    bool TextEquals(quint64 offset, const QString &name) const
    {
        for (qsizetype i = 0;; ++i) {
            const char16_t unit = Unit(offset + 2 * quint64(i));
            if (i == name.size())
                return unit == 0;
            if (unit == 0 || unit != name[i].unicode())
                return false;
        }
    }

  private:
    const uchar *m_data;
};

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
        m_root->name = rootName;
        m_current = m_root.get();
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
        ResetLoaded();
        return false;
    }
    return true;
}

void CKxObjArBin::ResetLoaded()
{
    m_file.clear();
    m_readNodes.clear();
    m_readCurrent = nullptr;
    m_lastEntered.assign(1, -1);
    m_childIndex.clear();
    m_lastFound = {};
}

bool CKxObjArBin::LoadImage(QByteArray file)
{
    const quint64 fileSize = quint64(file.size());
    if (fileSize <= HeaderSize)
        return false;
    const ImageReader in(file);
    if (in.U32(0) != Signature || in.U32(4) != fileSize)
        return false;
    // Every offset and count is checked against the image before use, so no read can leave it.
    const quint64 image = HeaderSize;
    const quint64 imageSize = fileSize - HeaderSize;
    if (imageSize < 4)
        return false;
    const quint64 n = in.U32(image);
    if (n < 1 || 4 * (n + 1) > imageSize)
        return false;
    m_readNodes.resize(n);
    for (quint64 k = 1; k <= n; ++k) {
        TObsBinNodeRead &node = m_readNodes[k - 1];
        const quint64 blockOffset = in.U32(image + 4 * k);
        if (blockOffset + blockHeaderSize > imageSize)
            return false;
        const quint64 block = image + blockOffset;
        const quint64 blockSize = in.U32(block);
        const quint64 parent = in.U32(block + 4);
        const quint64 childCount = in.U32(block + 12);
        const quint64 valueCount = in.U32(block + 16);
        const quint64 nameLength = in.U32(block + 20);
        if (blockSize < blockHeaderSize || blockOffset + blockSize > imageSize || parent > n)
            return false;
        const quint64 directory = blockHeaderSize + 4 * childCount;
        const quint64 nameStart = directory + directoryEntrySize * valueCount;
        if (nameStart + 2 * nameLength + 2 > blockSize)
            return false;
        const quint64 blockEnd = block + blockSize;
        for (quint64 c = 0; c < childCount; ++c) {
            const quint64 child = in.U32(block + blockHeaderSize + 4 * c);
            if (child < 1 || child > n)
                return false;
        }
        if (!in.TerminatedBefore(block + nameStart, blockEnd))
            return false;
        for (quint64 v = 0; v < valueCount; ++v) {
            const quint64 entry = block + directory + directoryEntrySize * v;
            const quint64 nameOffset = in.U32(entry);
            const quint64 dataOffset = in.U32(entry + 4);
            const qint32 tag = in.I32(entry + 8);
            if (nameOffset >= blockSize || !in.TerminatedBefore(block + nameOffset, blockEnd))
                return false;
            const bool dataFits = tag == ObsTypeString
                                      ? dataOffset < blockSize && in.TerminatedBefore(block + dataOffset, blockEnd)
                                  : tag == ObsTypeInt   ? dataOffset + 4 <= blockSize
                                  : tag == ObsTypeFloat ? dataOffset + 8 <= blockSize
                                                        : true;
            if (!dataFits)
                return false;
        }
        node = {quint32(block),
                quint32(blockSize),
                quint32(parent),
                quint32(childCount),
                quint32(valueCount),
                quint32(block + blockHeaderSize),
                quint32(block + directory),
                quint32(block + nameStart)};
    }
    m_file = std::move(file);
    m_readCurrent = &m_readNodes[0];
    m_nodeCount = qint32(n);
    return true;
}

bool CKxObjArBin::Close()
{
    if (m_isStore && m_root) {
        const QByteArray file = BuildFile();
        if (IsObjArStreamDesignator(m_path)) {
            QIODevice *stream = FindObjArStream(m_path);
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

QByteArray CKxObjArBin::BuildFile() const
{
    std::vector<const TObsBinNode *> order{m_root.get()};
    for (const auto &node : m_nodes)
        order.push_back(node.get());

    const auto blockSizeOf = [](const TObsBinNode &node) {
        const quint64 size = blockHeaderSize + 4 * quint64(node.children.size()) +
                             directoryEntrySize * quint64(node.values.size()) + TextBytes(node.name) +
                             quint64(node.valueArea.size());
        return (size + 7) / 8 * 8;
    };
    quint64 total = HeaderSize + 4 * (quint64(order.size()) + 1);
    for (const TObsBinNode *node : order)
        total += blockSizeOf(*node);
    if (total > 0xFFFFFFFFu)
        throw ObjStoreError(QStringLiteral("The archive is too large for the binary format"));

    QByteArray file(qsizetype(total), '\0');
    auto *out = reinterpret_cast<uchar *>(file.data());
    const auto putU32 = [out](quint64 at, quint32 v) { qToLittleEndian(v, out + at); };
    const auto putText = [out](quint64 at, const QString &text) {
        qToLittleEndian<char16_t>(text.utf16(), text.size(), out + at);
        return at + TextBytes(text);
    };
    putU32(0, Signature);
    putU32(4, quint32(total));
    const quint64 image = HeaderSize;
    putU32(image, quint32(order.size()));
    quint64 block = image + 4 * (quint64(order.size()) + 1);
    for (const TObsBinNode *node : order) {
        putU32(image + 4 * quint64(node->number), quint32(block - image));
        const quint64 size = blockSizeOf(*node);
        putU32(block, quint32(size));
        putU32(block + 4, node->parent ? quint32(node->parent->number) : 0);
        putU32(block + 8, quint32(node->number));
        putU32(block + 12, quint32(node->children.size()));
        putU32(block + 16, quint32(node->values.size()));
        putU32(block + 20, quint32(node->name.size()));
        quint64 at = block + blockHeaderSize;
        for (const TObsBinNode *child : node->children) {
            putU32(at, quint32(child->number));
            at += 4;
        }
        quint64 directory = at;
        const quint64 valueArea = putText(directory + directoryEntrySize * node->values.size(), node->name);
        for (const TObsValue &value : node->values) {
            putU32(directory, quint32(valueArea + value.name - block));
            putU32(directory + 4, quint32(valueArea + value.data - block));
            putU32(directory + 8, quint32(value.tag));
            directory += directoryEntrySize;
        }
        std::memcpy(out + valueArea, node->valueArea.constData(), size_t(node->valueArea.size()));
        block += size;
    }
    return file;
}

bool CKxObjArBin::EnterNode(const QString &name)
{
    if (m_isStore) {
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
    m_lastEntered.back() = index;
    m_lastEntered.push_back(-1);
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

int CKxObjArBin::FindValue(const QString &name) const
{
    const ImageReader in(m_file);
    const quint32 count = m_readCurrent->valueCount;
    const auto nameAt = [&](quint32 index) {
        return m_readCurrent->block + in.U32(m_readCurrent->directory + directoryEntrySize * index);
    };
    const int candidate = ++valueHint;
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
    KX_REQUIRE(!m_isStore);
    const int index = FindValue(name);
    if (index < 0)
        return std::nullopt;
    const ImageReader in(m_file);
    const quint32 entry = m_readCurrent->directory + directoryEntrySize * quint32(index);
    return StoredValue{in.I32(entry + 8), m_readCurrent->block + in.U32(entry + 4)};
}

QString CKxObjArBin::ReadString(const QString &name, const QString &def)
{
    const auto value = LocateValue(name);
    if (!value)
        return def;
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
    default:
        return QStringLiteral("(unknown kind %1)").arg(value->tag);
    }
}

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
        const ImageReader area(m_current->valueArea);
        for (const TObsValue &value : m_current->values)
            names.append(area.Text(value.name));
        return names;
    }
    const ImageReader in(m_file);
    for (quint32 i = 0; i < m_readCurrent->valueCount; ++i)
        names.append(in.Text(m_readCurrent->block + in.U32(m_readCurrent->directory + directoryEntrySize * i)));
    return names;
}
