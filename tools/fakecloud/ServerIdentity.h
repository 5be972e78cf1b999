#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QString>

#include <memory>
#include <optional>

// A private key owned by the holder.
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
// A certificate owned by the holder.
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The server's certificate and key, signed by a test CA made for this run.
struct ServerIdentity {
    CertPtr cert{nullptr, X509_free};
    KeyPtr key{nullptr, EVP_PKEY_free};
};

// Makes a test CA and a server certificate for 127.0.0.1 and localhost; writes ca.pem, server.pem and
// server.key (owner-only) into dir. On failure returns nothing and sets error.
std::optional<ServerIdentity> MakeTestPki(const QString &dir, QString *error);
