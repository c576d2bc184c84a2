/*
 * Wraps libcrypto's hashing and Ed25519 verification behind function pointers that are bound on
 * first use. A digest holds one library context from construction until it is finished, moved from
 * or destroyed, and a null context is the single mark for failed, spent and moved-from objects
 * alike. Callers feed data with any number of updates and then finish once. Signature checks use a
 * context of their own and keep no state between calls.
 */
#include "platform/Digest.h"

#include "platform/LibraryBinder.h"

#include <openssl/evp.h>

#include <utility>

namespace qv::platform {

namespace {

// This one list produces both the struct's members and the names to bind, so a newly needed
// function is added here only.
#define QV_CRYPTO_FUNCTIONS(F)                                                                                         \
    F(EVP_MD_CTX_new)                                                                                                  \
    F(EVP_MD_CTX_free)                                                                                                 \
    F(EVP_sha1)                                                                                                        \
    F(EVP_sha256)                                                                                                      \
    F(EVP_DigestInit_ex)                                                                                               \
    F(EVP_DigestUpdate)                                                                                                \
    F(EVP_DigestFinal_ex)                                                                                              \
    F(EVP_PKEY_new_raw_public_key)                                                                                     \
    F(EVP_PKEY_free)                                                                                                   \
    F(EVP_DigestVerifyInit)                                                                                            \
    F(EVP_DigestVerify)

struct Crypto {
    QV_CRYPTO_FUNCTIONS(QV_LIBRARY_MEMBER)
    bool loaded = false;
};

const Crypto& crypto()
{
    // A function-local static, so the binding runs once even when several threads arrive together,
    // and its outcome is kept for the rest of the process.
    static const Crypto library = QV_BIND_LIBRARY(Crypto, "libcrypto.so.3", QV_CRYPTO_FUNCTIONS);
    return library;
}

} // namespace

Digest::Digest(Kind kind)
{
    const Crypto& c = crypto();
    if (!c.loaded)
        return;
    EVP_MD_CTX* md = c.EVP_MD_CTX_new();
    if (!md)
        return;
    if (c.EVP_DigestInit_ex(md, kind == Kind::sha1 ? c.EVP_sha1() : c.EVP_sha256(), nullptr) != 1) {
        c.EVP_MD_CTX_free(md);
        return;
    }
    // Stored only after initialisation succeeded, so a non-null pointer always means a context
    // ready for updates.
    m_md = md;
}

Digest::~Digest()
{
    if (m_md)
        crypto().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_md));
}

Digest::Digest(Digest&& other) noexcept
    : m_md(std::exchange(other.m_md, nullptr))
{ }

Digest& Digest::operator=(Digest&& other) noexcept
{
    if (this != &other) {
        // The temporary takes over the current context and frees it at the end of this block;
        // without it the old context would leak when the pointer is overwritten.
        Digest gone(std::move(*this));
        m_md = std::exchange(other.m_md, nullptr);
    }
    return *this;
}

bool Digest::update(const void* data, std::size_t size)
{
    return m_md && crypto().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_md), data, size) == 1;
}

std::optional<QByteArray> Digest::finish()
{
    if (!m_md)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = crypto().EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_md), out, &length) == 1;
    // Takes the context away whether or not finalising worked, and frees it on return. A second
    // finish() therefore finds null and gives nothing.
    Digest spent(std::move(*this));
    if (!ok)
        return std::nullopt;
    // The length comes from the library: 20 bytes for SHA-1, 32 for SHA-256, out of a buffer sized
    // for the largest digest.
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

std::optional<QByteArray> Digest::of(Kind kind, QByteArrayView bytes)
{
    Digest d(kind);
    if (!d.update(bytes.data(), std::size_t(bytes.size())))
        return std::nullopt;
    return d.finish();
}

bool verifyEd25519(QByteArrayView key, QByteArrayView signature, const unsigned char* message, std::size_t size)
{
    const Crypto& c = crypto();
    if (!c.loaded)
        return false;
    // Gives null when the key's length is not the 32 bytes Ed25519 needs, which ends as a refusal.
    EVP_PKEY* pkey = c.EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), std::size_t(key.size()));
    if (!pkey)
        return false;
    EVP_MD_CTX* md = c.EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing, and the message must be
    // passed in one call. Only a result of exactly 1 counts as a match: a mismatch gives 0 and an
    // error may give a negative number, which a plain truth test would accept.
    const bool ok = md && c.EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pkey) == 1
        && c.EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()),
               std::size_t(signature.size()), message, size)
            == 1;
    if (md)
        c.EVP_MD_CTX_free(md);
    c.EVP_PKEY_free(pkey);
    return ok;
}

} // namespace qv::platform
