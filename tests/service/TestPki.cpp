#include "TestPki.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <algorithm>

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
    // openssl ca takes the validity as dates, where OpenSSL 3.5's x509 -req refuses a negative -days (an expired
    // certificate); it wants a database and a serial file of its own.
    const QString database = Folder + QStringLiteral("/index.txt");
    const QString serialFile = Folder + QStringLiteral("/serial");
    const QString config = Folder + QStringLiteral("/ca.cnf");
    QFile index(database);
    QFile serials(serialFile);
    QFile configFile(config);
    if (!index.open(QIODevice::WriteOnly) || !serials.open(QIODevice::WriteOnly) ||
        !configFile.open(QIODevice::WriteOnly))
        return false;
    serials.write(QByteArray::number(serial, 16).rightJustified(2, '0') + '\n');
    configFile.write(QStringLiteral("[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = %1\nserial = %2\n"
                                    "new_certs_dir = %3\ndefault_md = sha256\npolicy = test_policy\n"
                                    "unique_subject = no\n[test_policy]\ncommonName = supplied\n")
                         .arg(database, serialFile, Folder)
                         .toUtf8());
    index.close();
    serials.close();
    configFile.close();
    // Valid from a day before the earlier of now and its end, so that an expired one has ended a day ago.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto stamp = [](const QDateTime &at) { return at.toString(QStringLiteral("yyyyMMddHHmmss'Z'")); };
    return Run(QStringList{"req", "-new"} + NewEcKey +
               QStringList{"-keyout", KeyFile(name), "-out", csr, "-subj", "/CN=" + name}) &&
           Run(QStringList{"ca", "-batch", "-config", config, "-cert", CaFile(), "-keyfile", KeyFile("ca"), "-in", csr,
                           "-out", CertFile(name), "-notext", "-startdate", stamp(now.addDays(std::min(days, 0) - 1)),
                           "-enddate", stamp(now.addDays(days)), "-extfile", extensions});
}
