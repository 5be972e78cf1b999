#pragma once

#include "ObjArchive.h"

#include <pugixml.hpp>

#include <string>
#include <unordered_map>
#include <vector>

// The XML format: every node an element, every value an attribute (as text) of its node's element.
// Files are written as UTF-16 with a declaration naming it; any encoding the parser detects loads.
class CKxObjArXML : public CKxObjAr {
  public:
    CKxObjArXML() = default;

    bool Open(const QString &path, bool isStore) override;
    bool OpenResource(const QString &resourceName) override;
    bool OpenLoaded(QByteArray bytes, const QString &path) override;
    bool Close() override;
    bool IsStore() const override { return m_isStore; }

    bool EnterNode(const QString &name) override;
    bool LeaveNode() override;
    bool HasNode(const QString &name) override;

    QString ReadString(const QString &name, const QString &def) override;
    void WriteString(const QString &name, const QString &value) override;

    QStringList ChildNames() const override;
    QStringList ValueNames() const override;

    // Works on a text fragment: storing hands the stored elements back in Path() at Close (no root tags, no
    // indentation); loading parses the fragment as the content of the root element.
    virtual bool OpenText(const QString &text, bool isStore);

  private:
    void StartNewDocument();
    void LoadDocument(const void *data, size_t size, pugi::xml_encoding encoding);
    pugi::xml_node FindChild(const char *name) const;
    pugi::xml_attribute FindAttribute(const char *name);

    pugi::xml_document m_doc;
    pugi::xml_node m_node;
    bool m_isStore = false;
    // Per depth, the child last entered from the node current at that depth: loading many children in order
    // then looks at its next sibling first instead of scanning from the first child.
    std::vector<pugi::xml_node> m_lastEntered = std::vector<pugi::xml_node>(1);
    // The attribute last read and its element: values read in stored order are found at the next attribute.
    pugi::xml_node m_lastReadNode;
    pugi::xml_attribute m_lastRead;
    // Per element, its child elements by name (the first of a name), built the first time the guess above fails
    // there, so that children read in any order are found in constant time. The names are copied so that a
    // lookup does not reach back into the document.
    mutable std::unordered_map<pugi::xml_node_struct *, std::unordered_map<std::string, pugi::xml_node>> m_childIndex;
    // The child found last, so that asking whether a node is there and then entering it looks it up once.
    mutable pugi::xml_node m_lastFound;
};
