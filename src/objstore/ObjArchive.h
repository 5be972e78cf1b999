#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A failure of the file layer or the XML library while opening or closing an archive; its message is for people.
class ObjStoreError : public std::runtime_error {
  public:
    // An error carrying a human-readable message.
    explicit ObjStoreError(const QString &message);
    // The message as text.
    QString Message() const;
};

// An archive: a tree of named nodes holding named values, either being stored or being loaded for its whole life.
class CKxObjAr {
  public:
    CKxObjAr() = default;
    CKxObjAr(const CKxObjAr &) = delete;
    CKxObjAr &operator=(const CKxObjAr &) = delete;
    virtual ~CKxObjAr() = default;

    // Storing starts an empty tree; loading reads the whole archive at path. Throws ObjStoreError on file faults.
    virtual bool Open(const QString &path, bool isStore) = 0;
    // Loads from a Qt resource (":/..."); only the XML format supports it.
    virtual bool OpenResource(const QString &resourceName);
    // Loads from the bytes of the file at path, read once by the caller, so that a save between choosing the
    // format and reading cannot hand over another file; answers as Open does for loading.
    virtual bool OpenLoaded(QByteArray bytes, const QString &path) = 0;
    // Storing writes the tree out (throws ObjStoreError on failure); loading releases what was read.
    virtual bool Close() = 0;
    // True while storing.
    virtual bool IsStore() const = 0;

    // Storing: appends a child and enters it. Loading: enters the first child of that name; throws when missing.
    virtual bool EnterNode(const QString &name) = 0;
    // Returns to the parent; throws when called at the root of a loading archive.
    virtual bool LeaveNode() = 0;
    // True when the current node has a child of that name.
    virtual bool HasNode(const QString &name) = 0;

    // The value as a 32-bit integer; def when missing or not convertible.
    virtual qint32 ReadInt(const QString &name, qint32 def);
    // The value as a float in the process locale's form; def when missing or not convertible.
    virtual double ReadFloat(const QString &name, double def);
    // The value's text; def when missing.
    virtual QString ReadString(const QString &name, const QString &def) = 0;
    // Block text decoding of the stored text; empty when missing.
    virtual QByteArray ReadBinary(const QString &name);
    // The value as a date-time (fixed form or the locale's); def when missing, empty or not convertible.
    virtual QDateTime ReadDateTime(const QString &name, const QDateTime &def);

    // Writes the integer in decimal.
    virtual void WriteInt(const QString &name, qint32 value);
    // Writes the float in the process locale's shortest round-trip form.
    virtual void WriteFloat(const QString &name, double value);
    // Writes a text value.
    virtual void WriteString(const QString &name, const QString &value) = 0;
    // Writes the date-time as "yyyy-MM-dd hh:mm:ss.zzz".
    virtual void WriteDateTime(const QString &name, const QDateTime &value);
    // Writes size bytes at data as block text.
    virtual void WriteBinary(const QString &name, const char *data, qint32 size);

    // Names of the current node's children, in stored order (read-only, for tools).
    virtual QStringList ChildNames() const = 0;
    // Names of the current node's values, in stored order (read-only, for tools).
    virtual QStringList ValueNames() const = 0;
    // A value of the current node as text, whatever kind it was stored as (read-only, for tools).
    virtual QString ValueAsText(const QString &name) { return ReadString(name, QString()); }

    // The path given to Open; the XML format's text mode hands the stored text back here.
    const QString &Path() const { return m_path; }

  protected:
    QString m_path;
};

// An object that stores itself into, and loads itself from, the current node of an archive.
class CKxLoadStoreAble {
  public:
    // Writes the fields when ar is storing, reads them (with their defaults) when it is loading.
    virtual void LoadStore(CKxObjAr &ar) = 0;

  protected:
    ~CKxLoadStoreAble() = default;
};

// Stores or loads obj as the child node name of the current node; a child missing on load leaves obj unchanged.
void LoadStoreChild(CKxObjAr &ar, const QString &name, CKxLoadStoreAble &obj);

// The bytes of the archive file at path, read through one open; throws ObjStoreError when it cannot be read.
QByteArray ReadArchiveFile(const QString &path);
// Why no file is at path, for people: "Permission denied" when a folder on the way may not be searched (the file
// may well be there), else NoSuchFileReason.
QString AbsentFileReason(const QString &path);
inline constexpr char NoSuchFileReason[] = "no such file";
