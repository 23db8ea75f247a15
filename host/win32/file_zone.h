#pragma once
// The security zone of a downloaded file on Windows: the Mark of the Web (the file's
// Zone.Identifier stream) that the runtime writes on a download and that moving the file keeps
// on a file system with named streams, the zone Windows maps the download's address to when
// there is no mark, and what the Attachment Manager's policy says of opening it.

#include <string>

#include "host/core/downloads.h"

namespace orvela::host::win32 {

struct DownloadZone {
  downloads::FileZone zone = downloads::FileZone::Unknown;
  downloads::ZonePolicy policy = downloads::ZonePolicy::Unknown;
  bool marked = false;  // the file carries a mark (its own, or ours just written)
};

// The zone of the saved file at path, downloaded from source. A file without a mark gets one
// of its source's zone when it came from the Internet or a restricted site and its file system
// keeps named streams, so that Windows and other programs treat it as such too.
DownloadZone zoneOfDownload(const std::wstring& path, const std::string& source);

}  // namespace orvela::host::win32
