// The folder layout in which the certificate layer's callers keep certificates, keys and the
// layer's caches, under the setting "SMIMEPath": the certificate folder "CERT", inside it the
// cache folder "CRL" (downloaded CRLs, OCSP answers, DANE results), the key folder "PRIV" and the
// public folder "PUB" (certificates stored from verified signatures), and the trusted CA file
// named by "SMIMECACert". Built once when the configuration is applied; the values are then only
// read, from any thread.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

class ConfigStore;

// True when the text can stand as (a part of) one file name in a folder: not empty, and without
// '/', '\' or control characters, so it cannot reach another folder. Any thread.
bool IsSafeFileNamePart(const SharedString& text);

struct SmimePaths {
  SharedString certFolder;   // base + "CERT/"
  SharedString caFile;       // the trusted CA certificates (PEM); empty when there is none
  SharedString cacheFolder;  // certFolder + "CRL/"
  SharedString keyFolder;    // certFolder + "PRIV/"
  SharedString publicFolder; // certFolder + "PUB/"

  // The layout for the two settings: the base folder is smimePath made to end in '/', or the
  // program folder when smimePath is blank. The CA file is caCertSetting when a regular file of
  // that name exists, else the file of that name in the certificate folder when it exists, else
  // empty (also for a blank setting).
  static SmimePaths Build(const SharedString& smimePath, const SharedString& caCertSetting,
                          const SharedString& programFolder);
  // Build with the settings "SMIMEPath" and "SMIMECACert" of the store.
  static SmimePaths FromConfig(const ConfigStore& config, const SharedString& programFolder);

  // The public folder's file of a certificate stored for an address: "db-", the address,
  // ".pem". The address comes from a signed message: one that holds '/', '\' or a control
  // character, or is empty, could name another file and gives the empty path.
  SharedString PublicCertificatePath(const SharedString& address) const;
};

} // namespace brask
