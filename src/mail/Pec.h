#pragma once

// The parts of a PEC envelope read apart from the MIME structure.

#include "mail/Message.h"

namespace quadrilo::mail {

// daticert.xml; nothing when it is no certification.
std::optional<Certification> readCertification(const QByteArray& xml);
// The S/MIME signature of a whole message (multipart/signed), checked
// against its content; the signer's certificate is not checked against any
// list of providers.
Signature checkSignature(const QByteArray& raw);

} // namespace quadrilo::mail
