// Messages as mail programs save them and PEC envelopes, read for the register.

#include "mail/Message.h"
#include "mail/MessageFiles.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quadrilo::mail;
using quadrilo::testsupport::s;

namespace {

// Tests for readMessage, which turns raw mail bytes into a Message or a refusal, and for
// storeMessageFiles, which writes a message and its attachments into a folder. The helpers load
// fixture files, wrap readMessage to return either the parsed Message or the refusal text, and
// build synthetic messages nested to a chosen depth. The reader tests check headers, decoded
// attachment names and contents, PEC envelopes with their provider signature, and the limits on
// nesting and attachment size. The store test checks the cleaned file names, the SHA-256
// fingerprints and that a second store never overwrites the first.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(QUADRILO_FIXTURES_DIR "/mail/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Fails the current test with readMessage's problem text when no message comes back, yet still
// returns an empty Message so the caller's later expectations run instead of dereferencing an
// empty result.
Message read(const QByteArray& raw)
{
    ReadResult result = readMessage(raw);
    EXPECT_TRUE(result.message) << result.problem.toStdString();
    return result.message ? *result.message : Message{};
}

// Attachment names in the order readMessage produced them, so a whole list can be compared in one
// expectation.
QStringList names(const Message& message)
{
    QStringList list;
    for (const Attachment& attachment : message.attachments)
        list << attachment.name;
    return list;
}

// Expects readMessage to refuse the bytes and returns its reason; on an unexpected success the
// EXPECT_FALSE has already failed the test.
QString refusal(const QByteArray& raw)
{
    const ReadResult result = readMessage(raw);
    EXPECT_FALSE(result.message);
    return result.problem;
}

// A message with one multipart/mixed wrapped depth times.
QByteArray nested(int depth)
{
    QByteArray raw = "From: a@b.example\r\nSubject: annidato\r\nMIME-Version: 1.0\r\n";
    // Each pass adds one multipart/mixed level whose header and opening delimiter start the next
    // level, so depth 2 opens b0 then b1, with the text part innermost.
    for (int i = 0; i < depth; ++i)
        raw += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b" + QByteArray::number(i) + "\r\n";
    raw += "Content-Type: text/plain\r\n\r\nciao\r\n";
    // Closing delimiters run innermost first, b1-- before b0-- for depth 2, so each multipart ends
    // inside its parent.
    for (int i = depth - 1; i >= 0; --i)
        raw += "--b" + QByteArray::number(i) + "--\r\n";
    return raw;
}

} // namespace

// The fixture carries text and HTML alternatives; they must become the body rather than
// attachments, and noteLines gives one line on when and from whom, then the Message-ID in angle
// brackets.
TEST(MessageReaderTest, EncodedWordsAndAlternativeBodies)
{
    const Message message = read(fixture("alternative.eml"));
    ASSERT_EQ(message.from.size(), 1);
    EXPECT_EQ(message.from[0].shown(), s("Comune di Forlì <ufficio@comune.forli.example>"));
    EXPECT_EQ(message.subject, s("Richiesta di perizia per l'immobile di Forlì"));
    // QTimeZone(3600) is a fixed offset of one hour east of UTC; QDateTime equality compares
    // instants, so the parsed moment must match even if it is held in another zone.
    EXPECT_EQ(message.date, QDateTime(QDate(2026, 12, 7), QTime(10, 15, 30), QTimeZone(3600)));
    EXPECT_EQ(message.messageId, s("perizia-7@comune.forli.example"));
    EXPECT_TRUE(message.attachments.empty()) << "text and HTML are the body";
    EXPECT_EQ(message.pec, PecKind::None);
    EXPECT_EQ(noteLines(message), (QStringList{s("E-mail del 07/12/2026 alle 10:15 da Comune di Forlì <ufficio@comune.forli.example>"),
                                               s("Message-ID: <perizia-7@comune.forli.example>")}));
}

// Names in non-ASCII characters, whatever charset the fixture encodes them in, must decode to the
// same Unicode strings; contents are checked after transfer decoding.
TEST(MessageReaderTest, AttachmentsDecodedWithTheirNamesInAnyCharset)
{
    const Message message = read(fixture("attachments.eml"));
    EXPECT_EQ(names(message), (QStringList{s("Relazione tecnica n° 3 è finale.pdf"), s("Fattura città.txt"), s("logo.png")}));
    EXPECT_TRUE(message.attachments[0].content.startsWith("%PDF-1.4\n1 0 obj"));
    EXPECT_EQ(message.attachments[1].content, QByteArray("Fattura n. 12\tImporto 100,00"));
    // These are the first four bytes of the PNG signature, showing the binary part was decoded
    // without altering any byte.
    EXPECT_EQ(message.attachments[2].content.left(4), QByteArray("\x89PNG"));
    ASSERT_EQ(message.to.size(), 2);
    EXPECT_EQ(message.to[1].shown(), s("Ragioneria <ragioneria@ente.example>"));
}

// A message/rfc822 part stays one .eml attachment whose bytes parse again as a complete message
// with its own attachment.
TEST(MessageReaderTest, AForwardedMessageStaysWhole)
{
    const Message message = read(fixture("forwarded.eml"));
    ASSERT_EQ(names(message), QStringList{s("Convocazione.eml")});
    const Message forwarded = read(message.attachments[0].content);
    EXPECT_EQ(forwarded.subject, s("Convocazione"));
    EXPECT_EQ(names(forwarded), QStringList{s("ordine del giorno.txt")});
}

// From a certified envelope the Message takes the inner message's sender, subject and attachments,
// while the envelope supplies the provider, the identifier and the signature state.
TEST(MessageReaderTest, ACertifiedMessageIsReadFromItsEnvelope)
{
    const Message message = read(fixture("pec.eml"));
    EXPECT_EQ(message.pec, PecKind::Certified);
    EXPECT_EQ(message.signature.state, Signature::State::Intact);
    EXPECT_EQ(message.signature.signer, s("Gestore di Prova PEC (Gestore di Prova S.p.A.)"));
    ASSERT_EQ(message.from.size(), 1);
    EXPECT_EQ(message.from[0].shown(), s("Mario Rossi <mario.rossi@pec.example>")) << "the certified message's sender";
    EXPECT_EQ(message.subject, s("Richiesta documenti")) << "not the envelope's POSTA CERTIFICATA: …";
    EXPECT_EQ(names(message), QStringList{s("domanda.pdf")}) << "neither daticert.xml nor postacert.eml";
    ASSERT_TRUE(message.certification);
    EXPECT_EQ(message.certification->provider, s("Gestore di Prova S.p.A."));
    EXPECT_EQ(message.certification->identifier, s("opec21.20261210112233.4242.01.1.1@pec.gestore.example"));
    EXPECT_EQ(noteLines(message),
              (QStringList{s("Posta elettronica certificata"),
                           s("Certificata il 10/12/2026 alle 11:22:33 (+0100) dal gestore Gestore di Prova S.p.A."),
                           s("Mittente: mario.rossi@pec.example"), s("Oggetto: Richiesta documenti"),
                           s("Identificativo: opec21.20261210112233.4242.01.1.1@pec.gestore.example"),
                           s("Firma del gestore: busta integra, firmata da Gestore di Prova PEC (Gestore di Prova S.p.A.) "
                             "(elenco pubblico dei gestori non consultato)"),
                           s("Message-ID: <richiesta-10@pec.example>")}));

    // Changing one word after signing must turn the state to Altered while the message is still
    // read; this relies on the replaced text lying inside the signed content of the fixture.
    QByteArray altered = fixture("pec.eml");
    altered.replace("Chiedo copia", "Chiedo COPIA");
    const Message changed = read(altered);
    EXPECT_EQ(changed.signature.state, Signature::State::Altered);
    EXPECT_TRUE(noteLines(changed).contains(
        s("Firma del gestore: ATTENZIONE, la busta è stata alterata dopo la firma di Gestore di Prova PEC (Gestore di Prova S.p.A.)")));
}

// An anomaly envelope still gives the inner subject, but its first note line is a warning; a
// delivery receipt gives its type and the Message-ID it refers to, and has no attachments.
TEST(MessageReaderTest, AnomaliesAndReceiptsAreTold)
{
    const Message anomaly = read(fixture("pec-anomalia.eml"));
    EXPECT_EQ(anomaly.pec, PecKind::Anomaly);
    EXPECT_EQ(anomaly.subject, s("Richiesta documenti"));
    EXPECT_TRUE(noteLines(anomaly).front().startsWith(s("ATTENZIONE: busta di anomalia.")));

    const Message receipt = read(fixture("pec-consegna.eml"));
    EXPECT_EQ(receipt.pec, PecKind::Receipt);
    EXPECT_EQ(receipt.receiptType, s("avvenuta-consegna"));
    EXPECT_EQ(receipt.referencedMessageId, s("richiesta-10@pec.example"));
    EXPECT_TRUE(receipt.attachments.empty());
}

TEST(MessageReaderTest, BadInputIsRefusedWithItsReason)
{
    // A PDF's bytes have no From header, so they are refused as not being mail at all.
    EXPECT_EQ(refusal("%PDF-1.4\n1 0 obj\n"),
              s("Il messaggio non si può protocollare: il file non è un messaggio di posta elettronica (manca il mittente)."));
    const QByteArray whole = fixture("attachments.eml");
    // Cutting the fixture 40 bytes before the delimiter of the text/plain part leaves that
    // multipart without its close, which must read as truncated.
    EXPECT_EQ(refusal(whole.left(whole.indexOf("--mix-1\r\nContent-Type: text/plain; name") - 40)),
              s("Il messaggio non si può protocollare: il messaggio è incompleto (il file è stato troncato o una sua parte non finisce)."));
    // A multipart whose closing delimiter never arrives is refused the same way, though the file
    // itself is not cut.
    EXPECT_EQ(refusal("From: a@b.example\r\nSubject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mai\"\r\n\r\n"
                      "--mai\r\nContent-Type: text/plain\r\n\r\nciao, e il confine non arriva\r\n"),
              s("Il messaggio non si può protocollare: il messaggio è incompleto (il file è stato troncato o una sua parte non finisce)."));
    // Twenty nested multiparts are accepted; the refusals below put the limit at 24 levels.
    EXPECT_TRUE(readMessage(nested(20)).message) << "as deep as mail programs go";
    QByteArray forwarded = "From: a@b.example\r\nSubject: inoltri\r\nMIME-Version: 1.0\r\n";
    // Thirty message/rfc822 parts, each wrapping the next, count toward the same depth limit as
    // multipart nesting.
    for (int i = 0; i < 30; ++i)
        forwarded += "Content-Type: message/rfc822\r\n\r\nFrom: a@b.example\r\nSubject: inoltro\r\nMIME-Version: 1.0\r\n";
    forwarded += "Content-Type: text/plain\r\n\r\nciao\r\n";
    EXPECT_EQ(refusal(forwarded),
              s("Il messaggio non si può protocollare: le sue parti sono annidate oltre ogni programma di posta (più di 24 livelli).")) << "forwarded within forwarded";
    EXPECT_EQ(refusal(nested(60)),
              s("Il messaggio non si può protocollare: le sue parti sono annidate oltre ogni programma di posta (più di 24 livelli)."));

    QByteArray big = "From: a@b.example\r\nSubject: grande\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"g\"\r\n\r\n"
                     "--g\r\nContent-Type: application/octet-stream; name=\"dati.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // 57 raw bytes encode to exactly 76 base64 characters; the loop adds a line while the count is
    // at most kMaxAttachmentBytes, so the decoded total ends between 1 and 57 bytes above the
    // limit.
    const QByteArray line = QByteArray(57, 'x').toBase64() + "\r\n";
    for (qint64 bytes = 0; bytes <= kMaxAttachmentBytes; bytes += 57)
        big += line;
    big += "--g--\r\n";
    EXPECT_EQ(refusal(big), s("Il messaggio non si può protocollare: i suoi allegati superano i 30 MB, il limite della posta certificata."));

    // A filename with path segments is read as written; only storing rewrites it.
    const Message unsafe = read("From: a@b.example\r\nSubject: nomi\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"n\"\r\n\r\n"
                                "--n\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"../../.bashrc\"\r\n\r\nx\r\n"
                                "--n--\r\n");
    EXPECT_EQ(names(unsafe), QStringList{s("../../.bashrc")}) << "read as named: the name is made safe where it is stored";
}

TEST(MessageFilesTest, TheMessageAndItsAttachmentsAreKeptWithTheirFingerprints)
{
    QTemporaryDir dir;
    const QByteArray raw = fixture("pec.eml");
    Message message = read(raw);
    message.attachments.push_back({s("../../.bashrc"), "x"});
    // 200 copies of U+00E8 take 400 bytes of UTF-8, so the stored name must be shortened yet keep
    // .pdf and fit in 255 bytes.
    message.attachments.push_back({QString(200, QChar(0x00e8)) + s(".pdf"), "y"});
    message.attachments.push_back({s("Documento d'identità (copia) – 2 €.odt"), "z"});
    message.attachments.push_back({s("a\nb\tc:d?.txt"), "w"});
    const QDir prot(dir.filePath(s("Prot")));
    const auto store = quadrilo::archive::folderAttachments(prot.path());
    // The prefix goes before every stored name; the raw message is stored first as messaggio.eml,
    // then the parsed attachment and the four added above.
    const StoreResult stored = storeMessageFiles(raw, message, *store, s("Entrata-12 "));
    ASSERT_TRUE(stored.problem.isEmpty()) << stored.problem.toStdString();
    ASSERT_EQ(stored.files.size(), 6u);
    EXPECT_EQ(stored.files[0].name, s("Entrata-12 messaggio.eml"));
    EXPECT_EQ(stored.files[1].name, s("Entrata-12 domanda.pdf"));
    // Slashes become underscores, so the file stays inside the folder; the dots remain but no
    // longer form a path.
    EXPECT_EQ(stored.files[2].name, s("Entrata-12 .._.._.bashrc")) << "inside the folder";
    EXPECT_TRUE(stored.files[3].name.endsWith(s(".pdf")));
    EXPECT_LE(stored.files[3].name.toUtf8().size(), 255);
    EXPECT_EQ(stored.files[4].name, s("Entrata-12 Documento d'identità (copia) – 2 €.odt")) << "what is safe stays as named";
    // Newline, tab, colon and question mark each become one underscore.
    EXPECT_EQ(stored.files[5].name, s("Entrata-12 a_b_c_d_.txt"));
    EXPECT_EQ(prot.entryList(QDir::Files).size(), 6);
    QFile kept(prot.filePath(stored.files[0].name));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), raw) << "byte for byte";
    // The fingerprint is lowercase hex of SHA-256 over the decoded content of the first
    // attachment, domanda.pdf.
    EXPECT_EQ(stored.files[1].sha256, QString::fromLatin1(QCryptographicHash::hash(message.attachments[0].content, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(storedFileLines(stored.files).mid(0, 2),
              (QStringList{s("Allegato:-Entrata-12 messaggio.eml"), s("Impronta SHA-256: ") + stored.files[0].sha256}));

    // The same names again: nothing replaced.
    EXPECT_EQ(storeMessageFiles(raw, message, *store, s("Entrata-12 ")).files[0].name, s("Entrata-12 messaggio (2).eml"));

    // A plain file named file blocks the path file/Prot, so the store cannot create its folder and
    // must return no files and a problem naming the folder.
    QFile blocker(dir.filePath(s("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const StoreResult refused = storeMessageFiles(raw, message, *quadrilo::archive::folderAttachments(dir.filePath(s("file/Prot"))), s("Entrata-13 "));
    EXPECT_TRUE(refused.files.empty());
    EXPECT_TRUE(refused.problem.startsWith(s("la cartella "))) << refused.problem.toStdString();
}
