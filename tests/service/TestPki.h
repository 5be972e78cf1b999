#pragma once

#include <QString>

// Test certificates made with the openssl command line in a folder: a CA and server certificates for 127.0.0.1.
class TestPki {
  public:
    // Makes every certificate in folder; Problem() says why when that failed.
    explicit TestPki(const QString &folder);

    // Empty when all certificates were made, else what went wrong.
    QString Problem() const { return Failure; }

    QString CaFile() const;                      // the test CA, PEM
    QString CertFile(const QString &name) const; // "good", "expired", "wronghost" or "selfsigned"
    QString KeyFile(const QString &name) const;

  private:
    bool Run(const QStringList &arguments);
    bool MakeSigned(const QString &name, const QString &subjectAltName, int days, int serial);

    QString Folder;
    QString Failure;
};
