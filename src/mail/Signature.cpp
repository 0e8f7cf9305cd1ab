/*
 * Reads a multipart/signed message with OpenSSL's S/MIME parser, names the signer from the first
 * certificate the message carries, and checks the signature against the detached content. OpenSSL
 * objects are held by unique_ptrs whose deleters call the matching free function, so they are
 * released on every return path. The result is Unreadable when the message cannot be parsed;
 * otherwise it is Intact or Altered, decided by the verification alone.
 */
#include "mail/Pec.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>

namespace quadrilo::mail {

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter, so a type such as Bio frees its object
// with the call OpenSSL pairs with it.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

void freeCertificates(STACK_OF(X509)* certificates)
{
    // Frees every certificate in the stack and then the stack itself, which is what CMS_get1_certs
    // hands over to the caller.
    sk_X509_pop_free(certificates, X509_free);
}

// "Common Name (Organisation)" of a certificate's subject.
QString readableSubject(X509* certificate)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Reads the first entry of the given kind as UTF-8; a missing entry or a failed conversion
    // gives an empty string rather than an error.
    const auto entry = [subject](int nid) {
        const int at = X509_NAME_get_index_by_NID(subject, nid, -1);
        if (at < 0)
            return QString();
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        if (length < 0)
            return QString();
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
        // ASN1_STRING_to_UTF8 allocates the buffer, so it is freed once it has been copied into
        // the QString.
        OPENSSL_free(utf8);
        return text;
    };
    const QString name = entry(NID_commonName);
    const QString organisation = entry(NID_organizationName);
    // Organisation "Acme" with name "Rossi" gives "Rossi (Acme)"; an empty or identical
    // organisation gives the name alone, and an empty name gives "Acme".
    if (organisation.isEmpty() || organisation == name)
        return name;
    return name.isEmpty() ? organisation : name + QStringLiteral(" (") + organisation + QLatin1Char(')');
}

} // namespace

Signature checkSignature(const QByteArray& raw)
{
    Signature signature;
    // The memory BIO reads raw's bytes in place, so raw must outlive input, which it does within
    // this call.
    Bio input(BIO_new_mem_buf(raw.constData(), static_cast<int>(raw.size())));
    BIO* contentBio = nullptr;
    Cms cms(SMIME_read_CMS(input.get(), &contentBio));
    Bio content(contentBio);
    // A multipart/signed message yields both the CMS structure and the content BIO; if either is
    // missing there is nothing to check the signature against.
    if (!cms || !content) {
        // Clears OpenSSL's thread error queue so this failure does not show up in later, unrelated
        // OpenSSL calls.
        ERR_clear_error();
        signature.state = Signature::State::Unreadable;
        return signature;
    }
    // The signer shown is the subject of the first certificate in the CMS; with no certificates,
    // signer stays empty.
    std::unique_ptr<STACK_OF(X509), decltype(&freeCertificates)> certificates(CMS_get1_certs(cms.get()), freeCertificates);
    if (certificates && sk_X509_num(certificates.get()) > 0)
        signature.signer = readableSubject(sk_X509_value(certificates.get(), 0));
    // Only the content against the signature: no list of providers is at hand.
    Bio discard(BIO_new(BIO_s_null()));
    // With no store and CMS_NO_SIGNER_CERT_VERIFY, only the signature over the content is checked;
    // the verified content goes to a null BIO because only the result is used.
    const int verified = CMS_verify(cms.get(), nullptr, nullptr, content.get(), discard.get(), CMS_NO_SIGNER_CERT_VERIFY);
    ERR_clear_error();
    // Only a return of exactly 1 counts as success; every other result, including errors, is
    // reported as Altered.
    signature.state = verified == 1 ? Signature::State::Intact : Signature::State::Altered;
    return signature;
}

} // namespace quadrilo::mail
