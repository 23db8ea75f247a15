// The part of ICU's C API that the host parser uses for UTS #46, declared for builds that load
// ICU at run time instead of linking it (Windows: the system's icu.dll). Types, values and
// signatures are ICU's own (unicode/utypes.h, unicode/uidna.h); tests/url checks them against
// ICU's headers where those exist.
#pragma once

#include <cstdint>

namespace orvela::icu_api {

enum UErrorCode : std::int32_t {
  U_ZERO_ERROR = 0,
  U_MISSING_RESOURCE_ERROR = 2,
  U_BUFFER_OVERFLOW_ERROR = 15,
};

inline bool U_SUCCESS(UErrorCode code) {
  return code <= U_ZERO_ERROR;
}
inline bool U_FAILURE(UErrorCode code) {
  return code > U_ZERO_ERROR;
}

struct UIDNA;  // opaque

struct UIDNAInfo {
  std::int16_t size;
  std::int8_t isTransitionalDifferent;  // UBool
  std::int8_t reservedB3;
  std::uint32_t errors;
  std::int32_t reservedI2;
  std::int32_t reservedI3;
};

// What ICU's UIDNA_INFO_INITIALIZER gives.
constexpr UIDNAInfo uidnaInfoInitializer() {
  return {static_cast<std::int16_t>(sizeof(UIDNAInfo)), 0, 0, 0, 0, 0};
}

// Options of uidna_openUTS46.
enum : std::uint32_t {
  UIDNA_USE_STD3_RULES = 0x2,
  UIDNA_CHECK_BIDI = 0x4,
  UIDNA_CHECK_CONTEXTJ = 0x8,
  UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10,
  UIDNA_NONTRANSITIONAL_TO_UNICODE = 0x20,
};

// Bits of UIDNAInfo::errors.
enum : std::uint32_t {
  UIDNA_ERROR_EMPTY_LABEL = 0x1,
  UIDNA_ERROR_LABEL_TOO_LONG = 0x2,
  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG = 0x4,
  UIDNA_ERROR_LEADING_HYPHEN = 0x8,
  UIDNA_ERROR_TRAILING_HYPHEN = 0x10,
  UIDNA_ERROR_HYPHEN_3_4 = 0x20,
};

// Where ICU cannot be had these fail with U_MISSING_RESOURCE_ERROR.
UIDNA* uidna_openUTS46(std::uint32_t options, UErrorCode* pErrorCode);
std::int32_t uidna_nameToASCII_UTF8(const UIDNA* idna, const char* name, std::int32_t length,
                                    char* dest, std::int32_t capacity, UIDNAInfo* pInfo,
                                    UErrorCode* pErrorCode);
std::int32_t uidna_labelToUnicodeUTF8(const UIDNA* idna, const char* label, std::int32_t length,
                                      char* dest, std::int32_t capacity, UIDNAInfo* pInfo,
                                      UErrorCode* pErrorCode);

}  // namespace orvela::icu_api
