// UTS #46 for the host parser, through ICU's C API: ICU itself where the build links it; on
// Windows the system's icu.dll, loaded when a domain first needs it (idna_win32.cpp).
#pragma once

#ifdef _WIN32
#include "host/url/icu_idna_api.h"

namespace orvela::host::url_detail {
using namespace ::orvela::icu_api;
}  // namespace orvela::host::url_detail

#define UIDNA_INFO_INITIALIZER ::orvela::icu_api::uidnaInfoInitializer()
#else
#include <unicode/uidna.h>
#endif
