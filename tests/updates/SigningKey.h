/*
 * Generates an Ed25519 key in memory and hands out its public half and its signatures. The
 * constructor makes the pair once and the other members read that same key, so a signature and a
 * public key from one object belong together. Failures come back as empty arrays, so isValid() is
 * worth checking first.
 */
#pragma once

// An Ed25519 key pair made by OpenSSL for one test or benchmark, with the raw forms an appcast uses.
#include <QByteArray>
#include <QString>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace qv::test {

class SigningKey {
public:
    SigningKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
    { }

    bool isValid() const { return m_key != nullptr; }

    // The 32 raw public key bytes.
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        // In and out: OpenSSL reads the buffer's capacity here and writes back the number of bytes
        // it filled in.
        size_t length = size_t(raw.size());
        if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
            return {};
        raw.resize(qsizetype(length));
        return raw;
    }
    QString publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

    // The 64-byte signature of the message.
    QByteArray sign(const unsigned char* data, size_t size) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        // Stands in for the data pointer when size is 0, since an empty message may come with a
        // null one; with size 0 the byte is not read.
        static const unsigned char empty = 0;
        // Ed25519 does its own hashing, so the digest argument stays null and the message is
        // signed in one call.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
            || EVP_DigestSign(
                   ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, size ? data : &empty, size)
                != 1)
            return {};
        signature.resize(qsizetype(length));
        return signature;
    }
    QByteArray sign(const QByteArray& message) const
    {
        return sign(reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    }
    QString signBase64(const QByteArray& message) const { return QString::fromLatin1(sign(message).toBase64()); }

    // PEM of the public key, for `openssl pkeyutl -pubin`.
    QByteArray publicPem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1)
            return {};
        char* data = nullptr;
        // The BIO keeps ownership of this memory, so the bytes are copied into the result before
        // the BIO is freed on return.
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, int(size));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

} // namespace qv::test
