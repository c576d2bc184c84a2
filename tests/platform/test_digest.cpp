/*
 * Compares SHA-1 and SHA-256 results and an Ed25519 signature check with published known answers.
 * Each digest input is hashed twice, in one call and in pieces, and both must give the same hex
 * text. The signature test starts from a valid key, message and signature and then spoils one of
 * them at a time.
 */
#include "platform/Digest.h"
#include "support/TestMain.h"

using namespace qv;
using platform::Digest;

// Lets the enum travel through a test data column, which stores its values as QVariant. The macro
// has to stand at global scope.
Q_DECLARE_METATYPE(Digest::Kind)

namespace {

// RFC 8032, section 7.1, test 2: a one-byte message.
const QByteArray kKey = QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const QByteArray kMessage = QByteArray::fromHex("72");
const QByteArray kSignature = QByteArray::fromHex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
    "0d291612bb0c00");

// Passes the message on as pointer and length, so zero bytes in it would count like any others.
bool verify(const QByteArray& key, const QByteArray& signature, const QByteArray& message)
{
    return platform::verifyEd25519(
        key, signature, reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
}

} // namespace

class TestDigest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Known answers, whole and fed in pieces.
    void digests_data()
    {
        QTest::addColumn<Digest::Kind>("kind");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("sha256 abc") << Digest::Kind::sha256 << QByteArray("abc")
                                    << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("sha256 empty") << Digest::Kind::sha256 << QByteArray()
                                      << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("sha1 abc") << Digest::Kind::sha1 << QByteArray("abc")
                                  << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
        QTest::newRow("sha256 a million a")
            << Digest::Kind::sha256 << QByteArray(1'000'000, 'a')
            << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
    void digests()
    {
        QFETCH(Digest::Kind, kind);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, hex);
        const std::optional<QByteArray> whole = Digest::of(kind, input);
        QVERIFY(whole);
        QCOMPARE(whole->toHex(), hex);

        Digest pieces(kind);
        QVERIFY(pieces.isValid());
        // 4099 is no multiple of the 64-byte hash block, so pieces end in the middle of blocks.
        // The million bytes go in as 243 full pieces and one of 3943. For empty input the loop
        // never runs, and finish must still give the digest of nothing.
        for (qsizetype at = 0; at < input.size(); at += 4099)
            QVERIFY(pieces.update(input.constData() + at, size_t(std::min<qsizetype>(4099, input.size() - at))));
        QCOMPARE(pieces.finish()->toHex(), hex);
        // finish uses the object up: it turns invalid and a second finish gives no value.
        QVERIFY(!pieces.isValid());
        QVERIFY(!pieces.finish());
    }

    void ed25519()
    {
        QVERIFY(verify(kKey, kSignature, kMessage));
        QByteArray forged = kSignature;
        // Flipping a single bit of the signature must be enough to have it refused.
        forged[10] = char(forged[10] ^ 1);
        QVERIFY(!verify(kKey, forged, kMessage));
        QVERIFY(!verify(kKey, kSignature, QByteArray::fromHex("73")));
        // A key of 31 bytes and a signature of 63 are one byte short and must be refused as well.
        QVERIFY(!verify(kKey.left(31), kSignature, kMessage));
        QVERIFY(!verify(kKey, kSignature.left(63), kMessage));
    }
};

QV_TEST_MAIN_CORE(TestDigest)
#include "test_digest.moc"
