/*
 * Turns the bytes of a binary archive into node records and a stored tree back into bytes.
 * LoadImage walks the node table, checks each block and keeps only offsets into the file, which
 * the readers later use without further checks. BuildFile sizes the blocks first, then fills one
 * buffer in the same layout: header, node count, table of block offsets, blocks. A change to the
 * layout must be made in both.
 */
#include "BinArchiveParts.h"

using namespace BinArchiveFormat;

bool CKxObjArBin::LoadImage(QByteArray file)
{
    const quint64 fileSize = quint64(file.size());
    if (fileSize <= HeaderSize)
        return false;
    const ImageReader in(file);
    // The size field must equal the real length, which also keeps the file within 32 bits, so the
    // casts to quint32 further down lose nothing.
    if (in.U32(0) != Signature || in.U32(4) != fileSize)
        return false;
    // Every offset and count is checked against the image before use, so no read can leave it.
    const quint64 image = HeaderSize;
    const quint64 imageSize = fileSize - HeaderSize;
    if (imageSize < 4)
        return false;
    const quint64 n = in.U32(image);
    // The table is one count word and n offsets. Checking it before the resize keeps a damaged
    // count from asking for more records than the file has room for.
    if (n < 1 || 4 * (n + 1) > imageSize)
        return false;
    m_readNodes.resize(n);
    for (quint64 k = 1; k <= n; ++k) {
        TObsBinNodeRead &node = m_readNodes[k - 1];
        const quint64 blockOffset = in.U32(image + 4 * k);
        if (blockOffset + BlockHeaderSize > imageSize)
            return false;
        const quint64 block = image + blockOffset;
        const quint64 blockSize = in.U32(block);
        const quint64 parent = in.U32(block + 4);
        const quint64 childCount = in.U32(block + 12);
        const quint64 valueCount = in.U32(block + 16);
        const quint64 nameLength = in.U32(block + 20);
        // Parent 0 is allowed because it marks the root; LeaveNode subtracts 1 from other values
        // to index m_readNodes.
        if (blockSize < BlockHeaderSize || blockOffset + blockSize > imageSize || parent > n)
            return false;
        // With 2 children and 1 value the directory starts at 24 + 8 = 32 and the name at 32 + 12
        // = 44; a name of 3 units then needs a block of at least 52 bytes. The sums are 64-bit, so
        // large counts cannot wrap round, and passing this test keeps both loops below inside the
        // block.
        const quint64 directory = BlockHeaderSize + 4 * childCount;
        const quint64 nameStart = directory + DirectoryEntrySize * valueCount;
        if (nameStart + 2 * nameLength + 2 > blockSize)
            return false;
        const quint64 blockEnd = block + blockSize;
        for (quint64 c = 0; c < childCount; ++c) {
            const quint64 child = in.U32(block + BlockHeaderSize + 4 * c);
            if (child < 1 || child > n)
                return false;
        }
        // Readers follow the text to its zero unit and do not use nameLength, so the terminator
        // itself must be found before the block ends.
        if (!in.TerminatedBefore(block + nameStart, blockEnd))
            return false;
        for (quint64 v = 0; v < valueCount; ++v) {
            const quint64 entry = block + directory + DirectoryEntrySize * v;
            const quint64 nameOffset = in.U32(entry);
            const quint64 dataOffset = in.U32(entry + 4);
            const qint32 tag = in.I32(entry + 8);
            if (nameOffset >= blockSize || !in.TerminatedBefore(block + nameOffset, blockEnd))
                return false;
            // Text needs a terminator, an integer 4 bytes and a float 8 within the block. An
            // unknown kind passes unchecked, and the readers must leave its data alone.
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
                quint32(block + BlockHeaderSize),
                quint32(block + directory),
                quint32(block + nameStart)};
    }
    // The members are set only after the last block has passed. The records hold offsets, not
    // pointers, so moving the bytes does not affect them.
    m_file = std::move(file);
    m_readCurrent = &m_readNodes[0];
    m_nodeCount = qint32(n);
    return true;
}

QByteArray CKxObjArBin::BuildFile() const
{
    // The root comes first and the others follow in the order they were entered, so the node at
    // position i has number i + 1.
    std::vector<const TObsBinNode *> order{m_root.get()};
    for (const auto &node : m_nodes)
        order.push_back(node.get());

    const auto blockSizeOf = [](const TObsBinNode &node) {
        const quint64 size = BlockHeaderSize + 4 * quint64(node.children.size()) +
                             DirectoryEntrySize * quint64(node.values.size()) + TextBytes(node.name) +
                             quint64(node.valueArea.size());
        // Rounds up to a multiple of 8. A node "Item" with one integer "Age" needs 24 + 12 + 10 +
        // 12 = 58 bytes and gets 64.
        return (size + 7) / 8 * 8;
    };
    quint64 total = HeaderSize + 4 * (quint64(order.size()) + 1);
    for (const TObsBinNode *node : order)
        total += blockSizeOf(*node);
    // Sizes and offsets are stored as 32-bit numbers, so a larger total could not be written
    // correctly.
    if (total > 0xFFFFFFFFu)
        throw ObjStoreError(QStringLiteral("The archive is too large for the binary format"));

    // The zero fill matters: it supplies the terminators that putText skips over and the padding
    // at the end of blocks.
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
        // Table offsets count from the end of the file header, not from the start of the file;
        // LoadImage adds the header size back.
        putU32(image + 4 * quint64(node->number), quint32(block - image));
        const quint64 size = blockSizeOf(*node);
        putU32(block, quint32(size));
        putU32(block + 4, node->parent ? quint32(node->parent->number) : 0);
        putU32(block + 8, quint32(node->number));
        putU32(block + 12, quint32(node->children.size()));
        putU32(block + 16, quint32(node->values.size()));
        putU32(block + 20, quint32(node->name.size()));
        quint64 at = block + BlockHeaderSize;
        for (const TObsBinNode *child : node->children) {
            putU32(at, quint32(child->number));
            at += 4;
        }
        quint64 directory = at;
        // The name goes behind the directory, and the position after its terminator is where the
        // values begin.
        const quint64 valueArea = putText(directory + DirectoryEntrySize * node->values.size(), node->name);
        for (const TObsValue &value : node->values) {
            // Rebases offsets from the value area to the block. For the "Item" node above, the
            // directory is at 24, the name at 36 and the value area at 46, so "Age" gets name
            // offset 46 and data offset 54.
            putU32(directory, quint32(valueArea + value.name - block));
            putU32(directory + 4, quint32(valueArea + value.data - block));
            putU32(directory + 8, quint32(value.tag));
            directory += DirectoryEntrySize;
        }
        // The area already holds names and data in their little-endian file form, so it is copied
        // whole.
        std::memcpy(out + valueArea, node->valueArea.constData(), size_t(node->valueArea.size()));
        block += size;
    }
    return file;
}
