#pragma once

#include <optional>

#include "ObjArchive.h"

#include <QHash>

#include <memory>
#include <unordered_map>
#include <vector>

// The binary format: a 16-byte header, a node table and one self-describing block per node whose values keep
// their kind (text, 32-bit integer, 64-bit float). Loading validates the whole image once and then serves every
// read from it in place. A path beginning with ":" designates a registered stream (StreamRegistry.h).
class CKxObjArBin : public CKxObjAr {
  public:
    CKxObjArBin();
    ~CKxObjArBin() override;

    // Loading answers false for an image that is not a complete, consistent binary archive; a missing file or a
    // designator that names no registered stream throws ObjStoreError.
    bool Open(const QString &path, bool isStore) override;
    bool OpenLoaded(QByteArray bytes, const QString &path) override;
    bool Close() override;
    bool IsStore() const override { return m_isStore; }

    bool EnterNode(const QString &name) override;
    bool LeaveNode() override;
    bool HasNode(const QString &name) override;

    qint32 ReadInt(const QString &name, qint32 def) override;
    double ReadFloat(const QString &name, double def) override;
    QString ValueAsText(const QString &name) override;
    QString ReadString(const QString &name, const QString &def) override;
    void WriteInt(const QString &name, qint32 value) override;
    void WriteFloat(const QString &name, double value) override;
    void WriteString(const QString &name, const QString &value) override;

    QStringList ChildNames() const override;
    QStringList ValueNames() const override;

    // The file signature 0xF0FFCCFF, little-endian at offset 0.
    static constexpr quint32 Signature = 0xF0FFCCFFu;
    // Size of the file header in front of the image.
    static constexpr int HeaderSize = 16;

  private:
    struct TObsValue;
    struct TObsBinNode;
    struct TObsBinNodeRead;
    class ImageReader;

    bool LoadImage(QByteArray file);
    void ResetLoaded();
    QByteArray BuildFile() const;
    TObsBinNode &StartValue(const QString &name, qint32 tag);
    int FindChildIndex(const QString &name) const;
    int FindValue(const QString &name) const;
    // A value's kind and where its data starts in the image.
    struct StoredValue {
        qint32 tag;
        quint32 data;
    };
    // The value of that name in the current node, if any (loading only).
    std::optional<StoredValue> LocateValue(const QString &name) const;

    std::unique_ptr<TObsBinNode> m_root;
    TObsBinNode *m_current = nullptr;
    std::vector<std::unique_ptr<TObsBinNode>> m_nodes;
    qint32 m_nodeCount = 0;
    bool m_isStore = false;

    QByteArray m_file;
    std::vector<TObsBinNodeRead> m_readNodes;
    const TObsBinNodeRead *m_readCurrent = nullptr;
    // Per depth, the index of the child last entered from the node current at that depth (-1 for none), so
    // that entering many children in stored order costs one comparison each.
    std::vector<int> m_lastEntered;
    // Per node (by number), its children's names to their first index, built the first time the guess above
    // fails there, so that children read in any order are found in constant time.
    mutable std::unordered_map<quint32, QHash<QString, int>> m_childIndex;
    // The child found last (node number, child index), so that asking whether a node is there and then entering
    // it looks it up once.
    struct FoundChild {
        quint32 node = 0;
        int index = -1;
        QString name;
    };
    mutable FoundChild m_lastFound;
};
