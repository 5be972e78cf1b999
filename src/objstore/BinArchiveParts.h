#pragma once

// The parts of a binary archive shared by its reading and writing code and its file image code.
#include "BinArchive.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace BinArchiveFormat {

enum : qint32 { ObsTypeString = 0, ObsTypeInt = -1, ObsTypeFloat = -2 };

inline const QString RootName = QStringLiteral("BIN_OBJ_STORE");
constexpr quint32 BlockHeaderSize = 24;
constexpr quint32 DirectoryEntrySize = 12;

// Bytes of a text in the image: UTF-16 code units and a zero terminator.
inline quint32 TextBytes(const QString &text)
{
    return quint32(text.size()) * 2 + 2;
}

} // namespace BinArchiveFormat

struct CKxObjArBin::TObsValue {
    quint32 name = 0;
    quint32 data = 0;
    qint32 tag = BinArchiveFormat::ObsTypeString;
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
        valueArea.resize(at + qsizetype(BinArchiveFormat::TextBytes(text)));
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
