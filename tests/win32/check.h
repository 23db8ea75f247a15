/*
 * Collects test cases before main and runs them in one pass. A static Register object made by
 * TEST_CASE puts each case in the list behind cases(); runAll() walks that list, and a check that
 * does not hold calls fail(), which prints and counts. A failed check does not leave the case, so
 * the code after it still runs.
 */
#pragma once
// A minimal test harness for Windows test programs (no test framework is available for MinGW
// here): named cases, CHECK macros that report and count failures, exit status 1 on any.

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace orvela::wintest {

struct Case {
  const char* name;
  void (*run)();
};

// A function-local static is built on first use, so Register objects in several source files can
// add cases whatever order their initialisers run in.
inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

inline int& failures() {
  static int count = 0;
  return count;
}

struct Register {
  Register(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

inline void fail(const char* file, int line, const std::string& what) {
  std::printf("%s:%d: FAILED %s\n", file, line, what.c_str());
  std::fflush(stdout);
  ++failures();
}

template <class T>
std::string show(const T& v) {
  // Enums come first because std::to_string takes no scoped enum; a type that fits no branch still
  // compiles and prints as "(value)".
  if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else if constexpr (std::is_convertible_v<T, std::string>) {
    return "\"" + std::string(v) + "\"";
  } else {
    return "(value)";
  }
}

inline int runAll() {
  for (const Case& c : cases()) {
    // The count covers the whole run, so a case failed if it rose meanwhile: 2 before and 3 after
    // prints FAIL.
    const int before = failures();
    std::printf("[ RUN  ] %s\n", c.name);
    std::fflush(stdout);
    c.run();
    std::printf("[ %s ] %s\n", failures() == before ? " OK " : "FAIL", c.name);
  }
  std::printf("%zu cases, %d failed checks\n", cases().size(), failures());
  return failures() ? 1 : 0;
}

}  // namespace orvela::wintest

#define WINTEST_CONCAT2(a, b) a##b
// The extra step lets __LINE__ expand before pasting: test_12, not test___LINE__.
#define WINTEST_CONCAT(a, b) WINTEST_CONCAT2(a, b)
#define TEST_CASE(name)                                              \
  static void WINTEST_CONCAT(test_, __LINE__)();                     \
  static ::orvela::wintest::Register WINTEST_CONCAT(reg_, __LINE__)( \
      name, WINTEST_CONCAT(test_, __LINE__));                        \
  static void WINTEST_CONCAT(test_, __LINE__)()

#define CHECK(cond) \
  ((cond) ? (void)0 : ::orvela::wintest::fail(__FILE__, __LINE__, "CHECK(" #cond ")"))

// The references evaluate each argument once, though it is compared and then printed.
#define CHECK_EQ(a, b)                                                                           \
  do {                                                                                           \
    const auto& check_a_ = (a);                                                                  \
    const auto& check_b_ = (b);                                                                  \
    if (!(check_a_ == check_b_))                                                                 \
      ::orvela::wintest::fail(__FILE__, __LINE__,                                                \
                              "CHECK_EQ(" #a ", " #b "): " + ::orvela::wintest::show(check_a_) + \
                                  " != " + ::orvela::wintest::show(check_b_));                   \
  } while (0)
