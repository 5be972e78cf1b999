/*
 * Keeps an archive as a pugixml tree in memory, with m_node as the current element that EnterNode
 * and LeaveNode move down and up. Storing builds the tree and nothing reaches the disk before
 * Close; loading parses everything at open. An empty m_path while storing marks text mode, in
 * which Close puts the markup into m_path instead of writing a file. Loading speeds up lookups
 * with remembered positions and a name index, which hold handles into the tree and so must be
 * dropped whenever the document is replaced.
 */
#include "XmlArchive.h"

#include "SaveFile.h"
#include "common/ContractCheck.h"

#include <QFile>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <cstring>

namespace {
// The three constants must name the same element: OpenText wraps a fragment in the two tags, and
// Close cuts them off again by their lengths.
const char rootName[] = "XML_OBJ_STORE";
const QString rootStartTag = QStringLiteral("<XML_OBJ_STORE>");
const QString rootEndTag = QStringLiteral("</XML_OBJ_STORE>");

// Collects pugixml's output into a byte array.
class ByteArrayWriter : public pugi::xml_writer {
  public:
    void write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
};

// A node or value name in UTF-8 for pugixml, without a heap allocation for usual lengths.
class Utf8Name {
  public:
    explicit Utf8Name(const QString &name)
    {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        // requiredSpace is an upper bound for the encoded size, and the extra byte holds the
        // terminating zero. Up to 128 bytes stay inside the object.
        m_bytes.resize(encoder.requiredSpace(name.size()) + 1);
        *encoder.appendToBuffer(m_bytes.data(), name) = '\0';
    }
    const char *get() const { return m_bytes.constData(); }

  private:
    QVarLengthArray<char, 128> m_bytes;
};

// The parser reads UTF-8, UTF-16 and Latin-1 as declared; any other declared encoding would be read as UTF-8
// and give garbled names that a later save keeps, so such a file is refused instead.
void RefuseUnreadableEncoding(const pugi::xml_document &doc)
{
    // The declaration is in the tree only because LoadDocument parses with parse_declaration. A
    // file without one passes.
    const pugi::xml_node declaration = doc.first_child();
    if (declaration.type() != pugi::node_declaration)
        return;
    const QString declared = QString::fromUtf8(declaration.attribute("encoding").value()).toLower();
    static const QStringList readable{QString(),
                                      QStringLiteral("utf-8"),
                                      QStringLiteral("utf8"),
                                      QStringLiteral("utf-16"),
                                      QStringLiteral("utf-16le"),
                                      QStringLiteral("utf-16be"),
                                      QStringLiteral("iso-8859-1"),
                                      QStringLiteral("latin1")};
    if (!readable.contains(declared))
        throw ObjStoreError(QStringLiteral("XML encoding \"%1\" is not supported")
                                .arg(QString::fromUtf8(declaration.attribute("encoding").value())));
}

// A lone LF (no CR anywhere in the text) becomes CR LF, as the text comes back from the desktop XML parser.
QString WithCrLf(QString text)
{
    // "a\nb" becomes "a\r\nb", while a text that already holds a CR is left as it is, so existing
    // CR LF pairs are not doubled.
    if (text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}
} // namespace

void CKxObjArXML::StartNewDocument()
{
    m_doc.reset();
    // The index is keyed by element addresses, which a new document may use again, so old entries
    // could answer for the wrong element.
    m_childIndex.clear();
    m_lastFound = pugi::xml_node();
    m_lastReadNode = pugi::xml_node();
    m_lastRead = pugi::xml_attribute();
    m_node = m_doc.append_child(rootName);
    // One empty entry stands for the root level; EnterNode and FindChild use back() and need at
    // least one.
    m_lastEntered.assign(1, pugi::xml_node());
}

void CKxObjArXML::LoadDocument(const void *data, size_t size, pugi::xml_encoding encoding)
{
    m_doc.reset();
    m_childIndex.clear();
    m_lastFound = pugi::xml_node();
    m_lastReadNode = pugi::xml_node();
    m_lastRead = pugi::xml_attribute();
    m_lastEntered.assign(1, pugi::xml_node());
    // pugixml's default options drop the declaration, so it is asked for here to let the encoding
    // check see it.
    const pugi::xml_parse_result result =
        m_doc.load_buffer(data, size, pugi::parse_default | pugi::parse_declaration, encoding);
    if (!result)
        throw ObjStoreError(QStringLiteral("XML parse error: %1 at offset %2")
                                .arg(QString::fromUtf8(result.description()))
                                .arg(result.offset));
    RefuseUnreadableEncoding(m_doc);
    // Takes the first element whatever its name; the root's name is not compared with rootName.
    m_node = m_doc.document_element();
    if (!m_node)
        throw ObjStoreError(QStringLiteral("XML parse error: no document element"));
}

bool CKxObjArXML::Open(const QString &path, bool isStore)
{
    m_isStore = isStore;
    m_path = path;
    if (isStore) {
        StartNewDocument();
        return true;
    }
    return OpenLoaded(ReadArchiveFile(path), path);
}

bool CKxObjArXML::OpenLoaded(QByteArray bytes, const QString &path)
{
    m_isStore = false;
    m_path = path;
    // load_buffer parses a copy of its own, so bytes may go away when this returns.
    LoadDocument(bytes.constData(), size_t(bytes.size()), pugi::encoding_auto);
    return true;
}

bool CKxObjArXML::OpenText(const QString &text, bool isStore)
{
    m_isStore = isStore;
    if (isStore) {
        m_path.clear();
        StartNewDocument();
    } else {
        const QString document =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + rootStartTag + text + rootEndTag;
        // The size is in bytes, two for each UTF-16 unit, and encoding_utf16 means the machine's
        // own byte order, which is how QString holds its text.
        LoadDocument(document.utf16(), size_t(document.size()) * sizeof(char16_t), pugi::encoding_utf16);
    }
    return true;
}

bool CKxObjArXML::OpenResource(const QString &resourceName)
{
    m_isStore = false;
    m_path = QStringLiteral("#");
    try {
        const QByteArray data = ReadArchiveFile(resourceName);
        LoadDocument(data.constData(), size_t(data.size()), pugi::encoding_auto);
        return true;
    } catch (...) {
        // Unlike Open, a resource that cannot be read or parsed is answered with false and not
        // with an exception.
        return false;
    }
}

bool CKxObjArXML::Close()
{
    if (!m_isStore)
        return true;
    if (m_path.isEmpty()) {
        ByteArrayWriter writer;
        m_doc.document_element().print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        const QString markup = QString::fromUtf8(writer.bytes);
        // A root without children prints as a single self-closing tag, so a missing end tag means
        // an empty fragment. With one empty element A the markup has 35 characters; taking off 15
        // for the start tag and 16 for the end tag leaves the 4 of A.
        m_path = markup.contains(rootEndTag)
                     ? markup.mid(rootStartTag.size(), markup.size() - rootStartTag.size() - rootEndTag.size())
                     : QString();
        return true;
    }
    pugi::xml_node declaration = m_doc.first_child();
    // Added only when absent, so closing the same document again does not give it a second
    // declaration.
    if (declaration.type() != pugi::node_declaration) {
        declaration = m_doc.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-16";
    }
    ByteArrayWriter writer;
    m_doc.save(writer, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf16_le);
    // The whole image is built in memory before the file is touched.
    SaveFileReplacing(m_path, writer.bytes);
    return true;
}

pugi::xml_node CKxObjArXML::FindChild(const char *name) const
{
    // While storing the tree still grows, so the index, which is built once per element, would go
    // stale; a plain search is used.
    if (m_isStore)
        return m_node.child(name);
    // Gives a null node when no child was entered at this level yet, which fails the test below.
    // With children A, B, B entered in that order, this step reaches the second B, where the index
    // would give the first one again.
    const pugi::xml_node next = m_lastEntered.back().next_sibling();
    if (next.type() == pugi::node_element && std::strcmp(next.name(), name) == 0)
        return next;
    // The parent is compared because the last find may belong to another level that has a child of
    // the same name.
    if (m_lastFound && m_lastFound.parent() == m_node && std::strcmp(m_lastFound.name(), name) == 0)
        return m_lastFound;
    auto indexed = m_childIndex.find(m_node.internal_object());
    if (indexed == m_childIndex.end()) {
        std::unordered_map<std::string, pugi::xml_node> names;
        for (const pugi::xml_node child : m_node.children())
            if (child.type() == pugi::node_element)
                names.emplace(child.name(), child);
        indexed = m_childIndex.emplace(m_node.internal_object(), std::move(names)).first;
    }
    const auto found = indexed->second.find(name);
    // A miss stores a null node, which the shortcut above ignores.
    m_lastFound = found == indexed->second.end() ? pugi::xml_node() : found->second;
    return m_lastFound;
}

bool CKxObjArXML::EnterNode(const QString &name)
{
    const Utf8Name key(name);
    pugi::xml_node child;
    if (m_isStore) {
        // Storing appends even when a child of that name exists, so repeated names form a list.
        child = m_node.append_child(key.get());
    } else {
        child = FindChild(key.get());
        if (!child)
            throw ObjStoreError(QStringLiteral("EnterNode: no child node \"%1\"").arg(name));
    }
    // The hint of the parent becomes this child; the child starts without one.
    m_lastEntered.back() = child;
    m_lastEntered.push_back({});
    m_node = child;
    return true;
}

bool CKxObjArXML::LeaveNode()
{
    // The root's own entry is the only one left, so there is no level to leave.
    if (m_lastEntered.size() < 2) {
        if (!m_isStore)
            throw ObjStoreError(QStringLiteral("LeaveNode: already at the root"));
        KX_REQUIRE(false);
    }
    // The parent's entry comes back on top and holds the child just left, so the next EnterNode
    // tries that child's next sibling first.
    m_lastEntered.pop_back();
    m_node = m_node.parent();
    return true;
}

pugi::xml_attribute CKxObjArXML::FindAttribute(const char *name)
{
    // The remembered attribute counts only for the element it was read from. With values a, b, c
    // read in that order, a is searched for and b and c are each found one step on.
    if (m_lastReadNode == m_node) {
        const pugi::xml_attribute next = m_lastRead.next_attribute();
        if (next && std::strcmp(next.name(), name) == 0) {
            m_lastRead = next;
            return next;
        }
    }
    const pugi::xml_attribute found = m_node.attribute(name);
    // A miss leaves the remembered position alone, so after asking for an absent value the next
    // stored one is still found at once.
    if (found) {
        m_lastReadNode = m_node;
        m_lastRead = found;
    }
    return found;
}

bool CKxObjArXML::HasNode(const QString &name)
{
    // The temporary name lives until the whole expression ends, so the pointer stays valid during
    // the search.
    return bool(FindChild(Utf8Name(name).get()));
}

QString CKxObjArXML::ReadString(const QString &name, const QString &def)
{
    KX_REQUIRE(!m_isStore);
    const pugi::xml_attribute attribute = FindAttribute(Utf8Name(name).get());
    // The default goes through the line-end change too, so a default with a lone LF comes back
    // with CR LF.
    return WithCrLf(attribute ? QString::fromUtf8(attribute.value()) : def);
}

void CKxObjArXML::WriteString(const QString &name, const QString &value)
{
    KX_REQUIRE(m_isStore);
    const Utf8Name key(name);
    // Writing a name twice replaces the first value, since an XML element may not carry two
    // attributes of one name.
    pugi::xml_attribute attribute = m_node.attribute(key.get());
    if (!attribute)
        attribute = m_node.append_attribute(key.get());
    attribute.set_value(value.toUtf8().constData());
}

QStringList CKxObjArXML::ChildNames() const
{
    QStringList names;
    // Text between elements also counts as a child in pugixml and is passed over.
    for (const pugi::xml_node child : m_node.children())
        if (child.type() == pugi::node_element)
            names.append(QString::fromUtf8(child.name()));
    return names;
}

QStringList CKxObjArXML::ValueNames() const
{
    QStringList names;
    for (const pugi::xml_attribute attribute : m_node.attributes())
        names.append(QString::fromUtf8(attribute.name()));
    return names;
}
