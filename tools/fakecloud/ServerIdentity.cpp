/*
 * Builds a short-lived certificate chain with OpenSSL: a self-signed CA, then a server certificate
 * signed with the CA's key. MakeTestPki drives the steps in that order because the server
 * certificate takes its issuer name and key identifier from the finished CA. Both certificates and
 * the server key are written as PEM files, and the server pair is also handed back in memory. The
 * CA key is never written and is freed on return, so each run has a new CA that clients must load
 * again.
 */
#include "ServerIdentity.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

// 30 * 24 * 3600 = 2,592,000 seconds, or thirty days, counted from the moment the certificate is
// made.
constexpr long validitySeconds = 30L * 24 * 3600;

KeyPtr NewKey()
{
    return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// Up to 63 random bits keep the serial within eight bytes. A new serial per certificate matters
// because issuer and serial together identify one.
bool SetRandomSerial(X509 *cert)
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    return serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
           BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Adds the extensions in list order, and the order counts: for the self-signed CA the issuer is
// cert itself, so "keyid:always" can only find the key identifier if "hash" was added before it.
bool AddExtensions(X509 *cert, X509 *issuer, std::initializer_list<std::pair<int, const char *>> extensions)
{
    for (const auto &[nid, value] : extensions) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension)
            return false;
        // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
        const bool added = X509_add_ext(cert, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        if (!added)
            return false;
    }
    return true;
}

// A certificate for key named commonName; issuer null makes it self-signed.
CertPtr NewCert(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
                std::initializer_list<std::pair<int, const char *>> extensions)
{
    CertPtr cert(X509_new(), X509_free);
    // Version value 2 means X.509 v3, which extensions require. The start time lies an hour back
    // so that a client whose clock runs slightly behind still accepts the certificate.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get()) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), validitySeconds) || X509_set_pubkey(cert.get(), key) != 1)
        return CertPtr(nullptr, X509_free);
    // This name belongs to the certificate and is edited in place; it must not be freed. The
    // signature comes last in the chain below because it covers the names and extensions set
    // before it.
    X509_NAME *subject = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("fakecloud"), -1,
                                   -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                                   -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject) != 1 ||
        !AddExtensions(cert.get(), issuer ? issuer : cert.get(), extensions) ||
        X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return CertPtr(nullptr, X509_free);
    return cert;
}

// Writes through a callback into a file created with the given mode, replacing an old one.
template <typename Writer> bool WritePem(const QString &path, mode_t mode, Writer write)
{
    // The mode given to open applies only to a file it creates, so an old file is removed first;
    // O_EXCL then makes open fail if something has reappeared at the path.
    QFile::remove(path);
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    FILE *file = fdopen(fd, "w");
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes it.
    if (!file) {
        close(fd);
        return false;
    }
    const bool written = write(file);
    // fclose is called first so the file is closed even when the callback failed. Its result
    // counts too, since buffered data may only reach the disk, and fail, at this point.
    return std::fclose(file) == 0 && written;
}

} // namespace

std::optional<ServerIdentity> MakeTestPki(const QString &dir, QString *error)
{
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the certificate folder %1").arg(dir);
        return std::nullopt;
    }
    KeyPtr caKey = NewKey();
    KeyPtr serverKey = NewKey();
    if (!caKey || !serverKey) {
        *error = QStringLiteral("cannot make keys");
        return std::nullopt;
    }
    CertPtr ca = NewCert(caKey.get(), "fakecloud test CA", nullptr, nullptr,
                         {{NID_basic_constraints, "critical,CA:TRUE"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"},
                          {NID_authority_key_identifier, "keyid:always"}});
    if (!ca) {
        *error = QStringLiteral("cannot make the CA certificate");
        return std::nullopt;
    }
    // Clients match the host they connect to against the subject alternative names, so both the
    // address and localhost are listed there.
    CertPtr server = NewCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(),
                             {{NID_basic_constraints, "critical,CA:FALSE"},
                              {NID_key_usage, "critical,digitalSignature"},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              {NID_subject_key_identifier, "hash"},
                              {NID_authority_key_identifier, "keyid:always"}});
    if (!server) {
        *error = QStringLiteral("cannot make the server certificate");
        return std::nullopt;
    }
    const QDir folder(dir);
    // Writing stops at the first failure; files already written stay in the folder.
    const bool written =
        WritePem(folder.filePath(QStringLiteral("ca.pem")), 0644,
                 [&](FILE *f) { return PEM_write_X509(f, ca.get()) == 1; }) &&
        WritePem(folder.filePath(QStringLiteral("server.pem")), 0644,
                 [&](FILE *f) { return PEM_write_X509(f, server.get()) == 1; }) &&
        WritePem(folder.filePath(QStringLiteral("server.key")), 0600, [&](FILE *f) {
            // The null cipher stores the key unencrypted, so a server or tool can read it without
            // a passphrase; the 0600 mode limits it to the owner.
            return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        });
    if (!written) {
        *error = QStringLiteral("cannot write the certificates into %1").arg(dir);
        return std::nullopt;
    }
    ServerIdentity identity;
    identity.cert = std::move(server);
    identity.key = std::move(serverKey);
    return identity;
}
