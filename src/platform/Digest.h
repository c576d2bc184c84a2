#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <memory>
#include <optional>

namespace qv::platform {

// SHA-1 and SHA-256 digests and Ed25519 signature checks, made by libcrypto. The library is opened at the first
// use rather than linked: loading it cost every start of the program and of the companion a few milliseconds, and
// most runs hash and verify nothing. Without the library every digest fails and every signature is refused.
class Digest {
public:
    enum class Kind { sha1, sha256 };

    explicit Digest(Kind kind);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    // False when the digest could not be started (no library); update() and finish() then fail too.
    bool isValid() const { return m_md != nullptr; }
    bool update(const void* data, std::size_t size);
    // The digest's bytes; the object is spent afterwards.
    std::optional<QByteArray> finish();

    static std::optional<QByteArray> of(Kind kind, QByteArrayView bytes);

private:
    void* m_md = nullptr; // the library's EVP_MD_CTX
};

// Whether `signature` (64 bytes) is `key`'s (32 bytes, raw) Ed25519 signature of the `size` bytes at `message`.
bool verifyEd25519(QByteArrayView key, QByteArrayView signature, const unsigned char* message, std::size_t size);

} // namespace qv::platform
