#include "platform/Digest.h"

#include "platform/LibraryBinder.h"

#include <openssl/evp.h>

#include <utility>

namespace qv::platform {

namespace {

struct Crypto {
    decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) rawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) pkeyFree = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    bool loaded() const { return verify != nullptr; }
};

const Crypto& crypto()
{
    static const Crypto library = [] {
        Crypto c;
        LibraryBinder bind("libcrypto.so.3");
        bind(c.mdCtxNew, "EVP_MD_CTX_new");
        bind(c.mdCtxFree, "EVP_MD_CTX_free");
        bind(c.sha1, "EVP_sha1");
        bind(c.sha256, "EVP_sha256");
        bind(c.digestInit, "EVP_DigestInit_ex");
        bind(c.digestUpdate, "EVP_DigestUpdate");
        bind(c.digestFinal, "EVP_DigestFinal_ex");
        bind(c.rawPublicKey, "EVP_PKEY_new_raw_public_key");
        bind(c.pkeyFree, "EVP_PKEY_free");
        bind(c.verifyInit, "EVP_DigestVerifyInit");
        bind(c.verify, "EVP_DigestVerify");
        return bind.complete() ? c : Crypto {};
    }();
    return library;
}

} // namespace

Digest::Digest(Kind kind)
{
    const Crypto& c = crypto();
    if (!c.loaded())
        return;
    EVP_MD_CTX* md = c.mdCtxNew();
    if (!md)
        return;
    if (c.digestInit(md, kind == Kind::sha1 ? c.sha1() : c.sha256(), nullptr) != 1) {
        c.mdCtxFree(md);
        return;
    }
    m_md = md;
}

Digest::~Digest()
{
    if (m_md)
        crypto().mdCtxFree(static_cast<EVP_MD_CTX*>(m_md));
}

Digest::Digest(Digest&& other) noexcept
    : m_md(std::exchange(other.m_md, nullptr))
{ }

Digest& Digest::operator=(Digest&& other) noexcept
{
    if (this != &other) {
        Digest gone(std::move(*this));
        m_md = std::exchange(other.m_md, nullptr);
    }
    return *this;
}

bool Digest::update(const void* data, std::size_t size)
{
    return m_md && crypto().digestUpdate(static_cast<EVP_MD_CTX*>(m_md), data, size) == 1;
}

std::optional<QByteArray> Digest::finish()
{
    if (!m_md)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = crypto().digestFinal(static_cast<EVP_MD_CTX*>(m_md), out, &length) == 1;
    Digest spent(std::move(*this));
    if (!ok)
        return std::nullopt;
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
    if (!c.loaded())
        return false;
    EVP_PKEY* pkey = c.rawPublicKey(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), std::size_t(key.size()));
    if (!pkey)
        return false;
    EVP_MD_CTX* md = c.mdCtxNew();
    const bool ok = md && c.verifyInit(md, nullptr, nullptr, nullptr, pkey) == 1
        && c.verify(md, reinterpret_cast<const unsigned char*>(signature.data()), std::size_t(signature.size()),
               message, size)
            == 1;
    if (md)
        c.mdCtxFree(md);
    c.pkeyFree(pkey);
    return ok;
}

} // namespace qv::platform
