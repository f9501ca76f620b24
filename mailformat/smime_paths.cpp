// The S/MIME folder layout.
#include "mailformat/smime_paths.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"

namespace brask {

namespace {

// The folder must already end in '/', since the name is appended directly; the result ends in '/'
// too, so calls can be nested: "/srv/" with "CERT" gives "/srv/CERT/".
SharedString SubFolder(const SharedString& folder, const char* name) {
  SharedString path = folder;
  path += name;
  path.AppendChar('/');
  return path;
}

} // namespace

bool IsSafeFileNamePart(const SharedString& text) {
  if (text.Length() == 0) {
    return false;
  }
  for (int32_t i = 0; i < text.Length(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // test below as control characters; so UTF-8 text passes.
    const auto ch = static_cast<unsigned char>(text.Data()[i]);
    if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\') {
      return false;
    }
  }
  return true;
}

SmimePaths SmimePaths::Build(const SharedString& smimePath, const SharedString& caCertSetting,
                             const SharedString& programFolder) {
  SmimePaths paths;
  // The program folder is used as it stands, so it must come with its closing '/'.
  const SharedString base = smimePath.IsBlank() ? programFolder : FolderPath(smimePath);
  paths.certFolder = SubFolder(base, "CERT");
  paths.cacheFolder = SubFolder(paths.certFolder, "CRL");
  paths.keyFolder = SubFolder(paths.certFolder, "PRIV");
  paths.publicFolder = SubFolder(paths.certFolder, "PUB");
  if (!caCertSetting.IsBlank()) {
    SharedString inCertFolder = paths.certFolder;
    inCertFolder.AppendString(caCertSetting);
    // Tested only now: a CA file created later is not seen until the paths are built again.
    if (IsRegularFile(caCertSetting)) {
      paths.caFile = caCertSetting;
    } else if (IsRegularFile(inCertFolder)) {
      paths.caFile = inCertFolder;
    }
  }
  return paths;
}

SmimePaths SmimePaths::FromConfig(const ConfigStore& config, const SharedString& programFolder) {
  return Build(config.GetTextByName(keyname::SMIMEPath), config.GetTextByName(keyname::SMIMECACert),
               programFolder);
}

SharedString SmimePaths::PublicCertificatePath(const SharedString& address) const {
  if (!IsSafeFileNamePart(address)) {
    return {};
  }
  SharedString path = publicFolder;
  // With the prefix even the address ".." stays a plain file name, "db-...pem".
  path += "db-";
  path.AppendString(address);
  path += ".pem";
  return path;
}

} // namespace brask
