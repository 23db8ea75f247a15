// host/url/icu_idna_api.h declares ICU's C API for builds that load icu.dll at run time. Its
// values and layouts must be ICU's: checked here, where ICU's own headers are at hand.
// ICU first: its headers rename the C functions for its version, and must rename these too.
#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include "host/url/icu_idna_api.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace api = orvela::icu_api;

// Enumerators of the two headers compared as numbers.
template <class E>
constexpr long long value(E e) {
  return static_cast<long long>(e);
}

static_assert(value(api::U_ZERO_ERROR) == value(::U_ZERO_ERROR));
static_assert(value(api::U_MISSING_RESOURCE_ERROR) == value(::U_MISSING_RESOURCE_ERROR));
static_assert(value(api::U_BUFFER_OVERFLOW_ERROR) == value(::U_BUFFER_OVERFLOW_ERROR));
static_assert(sizeof(api::UErrorCode) == sizeof(::UErrorCode));

static_assert(value(api::UIDNA_USE_STD3_RULES) == value(::UIDNA_USE_STD3_RULES));
static_assert(value(api::UIDNA_CHECK_BIDI) == value(::UIDNA_CHECK_BIDI));
static_assert(value(api::UIDNA_CHECK_CONTEXTJ) == value(::UIDNA_CHECK_CONTEXTJ));
static_assert(value(api::UIDNA_NONTRANSITIONAL_TO_ASCII) ==
              value(::UIDNA_NONTRANSITIONAL_TO_ASCII));
static_assert(value(api::UIDNA_NONTRANSITIONAL_TO_UNICODE) ==
              value(::UIDNA_NONTRANSITIONAL_TO_UNICODE));

static_assert(value(api::UIDNA_ERROR_EMPTY_LABEL) == value(::UIDNA_ERROR_EMPTY_LABEL));
static_assert(value(api::UIDNA_ERROR_LABEL_TOO_LONG) == value(::UIDNA_ERROR_LABEL_TOO_LONG));
static_assert(value(api::UIDNA_ERROR_DOMAIN_NAME_TOO_LONG) ==
              value(::UIDNA_ERROR_DOMAIN_NAME_TOO_LONG));
static_assert(value(api::UIDNA_ERROR_LEADING_HYPHEN) == value(::UIDNA_ERROR_LEADING_HYPHEN));
static_assert(value(api::UIDNA_ERROR_TRAILING_HYPHEN) == value(::UIDNA_ERROR_TRAILING_HYPHEN));
static_assert(value(api::UIDNA_ERROR_HYPHEN_3_4) == value(::UIDNA_ERROR_HYPHEN_3_4));

static_assert(sizeof(api::UIDNAInfo) == sizeof(::UIDNAInfo));
static_assert(offsetof(api::UIDNAInfo, size) == offsetof(::UIDNAInfo, size));
static_assert(offsetof(api::UIDNAInfo, isTransitionalDifferent) ==
              offsetof(::UIDNAInfo, isTransitionalDifferent));
static_assert(offsetof(api::UIDNAInfo, errors) == offsetof(::UIDNAInfo, errors));
static_assert(offsetof(api::UIDNAInfo, reservedI3) == offsetof(::UIDNAInfo, reservedI3));
static_assert(sizeof(api::UIDNAInfo::isTransitionalDifferent) == sizeof(::UBool));

namespace {

// The functions are called through pointers of the declared types: every parameter must be
// ICU's, with the opaque UIDNA, UIDNAInfo and UErrorCode behind pointers of their own.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using type = std::tuple<R, A...>;
};
template <std::size_t I, class F>
using Part = std::tuple_element_t<I, typename Signature<F>::type>;

template <class Mine, class Icu>
constexpr bool sameSignature() {
  using M = typename Signature<Mine>::type;
  using I = typename Signature<Icu>::type;
  static_assert(std::tuple_size_v<M> == 8 && std::tuple_size_v<I> == 8);
  return std::is_same_v<Part<0, Mine>, Part<0, Icu>> &&  // int32_t
         std::is_same_v<Part<1, Mine>, const api::UIDNA*> &&
         std::is_same_v<Part<1, Icu>, const ::UIDNA*> &&
         std::is_same_v<Part<2, Mine>, Part<2, Icu>> &&
         std::is_same_v<Part<3, Mine>, Part<3, Icu>> &&
         std::is_same_v<Part<4, Mine>, Part<4, Icu>> &&
         std::is_same_v<Part<5, Mine>, Part<5, Icu>> &&
         std::is_same_v<Part<6, Mine>, api::UIDNAInfo*> &&
         std::is_same_v<Part<6, Icu>, ::UIDNAInfo*> &&
         std::is_same_v<Part<7, Mine>, api::UErrorCode*> &&
         std::is_same_v<Part<7, Icu>, ::UErrorCode*>;
}

static_assert(
    sameSignature<decltype(&api::uidna_nameToASCII_UTF8), decltype(&::uidna_nameToASCII_UTF8)>());
static_assert(sameSignature<decltype(&api::uidna_labelToUnicodeUTF8),
                            decltype(&::uidna_labelToUnicodeUTF8)>());
static_assert(std::is_same_v<decltype(&api::uidna_openUTS46),
                             api::UIDNA* (*)(std::uint32_t, api::UErrorCode*)>);
static_assert(
    std::is_same_v<decltype(&::uidna_openUTS46), ::UIDNA* (*)(std::uint32_t, ::UErrorCode*)>);

TEST(IcuApi, InitializerIsIcus) {
  const ::UIDNAInfo icu = UIDNA_INFO_INITIALIZER;
  const api::UIDNAInfo mine = api::uidnaInfoInitializer();
  EXPECT_EQ(mine.size, icu.size);
  EXPECT_EQ(mine.isTransitionalDifferent, icu.isTransitionalDifferent);
  EXPECT_EQ(mine.errors, icu.errors);
}

}  // namespace
