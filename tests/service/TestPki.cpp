#include "TestPki.h"

#include <QFile>
#include <QProcess>

namespace {
const QStringList NewEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
}

TestPki::TestPki(const QString &folder) : Folder(folder)
{
    const bool made =
        Run(QStringList{"req", "-x509"} + NewEcKey +
            QStringList{"-keyout", KeyFile("ca"), "-out", CaFile(), "-subj", "/CN=Quv Test CA", "-days", "2", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
        MakeSigned("good", "IP:127.0.0.1", 2, 1) && MakeSigned("expired", "IP:127.0.0.1", -1, 2) &&
        MakeSigned("wronghost", "DNS:other.invalid", 2, 3) &&
        Run(QStringList{"req", "-x509"} + NewEcKey +
            QStringList{"-keyout", KeyFile("selfsigned"), "-out", CertFile("selfsigned"), "-subj", "/CN=127.0.0.1",
                        "-days", "2", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!made && Failure.isEmpty())
        Failure = QStringLiteral("openssl failed");
}

QString TestPki::CaFile() const
{
    return CertFile(QStringLiteral("ca"));
}

QString TestPki::CertFile(const QString &name) const
{
    return Folder + QLatin1Char('/') + name + QStringLiteral(".crt");
}

QString TestPki::KeyFile(const QString &name) const
{
    return Folder + QLatin1Char('/') + name + QStringLiteral(".key");
}

bool TestPki::Run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        Failure = QStringLiteral("openssl %1: %2")
                      .arg(arguments.join(' '), QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

bool TestPki::MakeSigned(const QString &name, const QString &subjectAltName, int days, int serial)
{
    const QString csr = Folder + QLatin1Char('/') + name + QStringLiteral(".csr");
    const QString extensions = Folder + QLatin1Char('/') + name + QStringLiteral(".ext");
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
                  .arg(subjectAltName)
                  .toUtf8());
    ext.close();
    return Run(QStringList{"req", "-new"} + NewEcKey +
               QStringList{"-keyout", KeyFile(name), "-out", csr, "-subj", "/CN=" + name}) &&
           Run(QStringList{"x509", "-req", "-in", csr, "-CA", CaFile(), "-CAkey", KeyFile("ca"), "-set_serial",
                           QString::number(serial), "-days", QString::number(days), "-extfile", extensions, "-out",
                           CertFile(name)});
}
