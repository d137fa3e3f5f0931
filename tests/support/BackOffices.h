#pragma once
// One way to run a case on both kinds of back office: a fixture takes the
// kind as its test parameter, TAVMO_ON_BACK_OFFICES(Suite) instantiates the
// suite on the kinds of this test program, and each test's name ends in the
// kind ("BackOffices/OnlineSaleTest.X/PostgreSQL").
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace testenv {

enum class BackOffice { Embedded, PostgreSQL };

inline std::string BackOfficeName(BackOffice kind)
{
    return kind == BackOffice::Embedded ? "Embedded" : "PostgreSQL";
}

inline void PrintTo(BackOffice kind, std::ostream* os)
{
    *os << BackOfficeName(kind);
}

// The kinds this test program runs on: a program built for one tier names its
// kind in TAVMO_BACK_OFFICE_ONLY (Embedded for the quick tier, PostgreSQL for
// the back-office tier); otherwise both.
inline std::vector<BackOffice> BackOfficesOfThisProgram()
{
#ifdef TAVMO_BACK_OFFICE_ONLY
    return {BackOffice::TAVMO_BACK_OFFICE_ONLY};
#else
    return {BackOffice::Embedded, BackOffice::PostgreSQL};
#endif
}

// PostgreSQL when this program runs on it, otherwise nothing.
inline std::vector<BackOffice> PostgresOfThisProgram()
{
    std::vector<BackOffice> kinds = BackOfficesOfThisProgram();
    std::erase(kinds, BackOffice::Embedded);
    return kinds;
}

// The mixin of a fixture whose cases run on either kind.
class OnBackOffice : public ::testing::WithParamInterface<BackOffice> {
protected:
    static BackOffice kind() { return GetParam(); }
    static bool onPostgres() { return GetParam() == BackOffice::PostgreSQL; }
    static bool onEmbedded() { return GetParam() == BackOffice::Embedded; }
};

} // namespace testenv

// In a fixture's SetUp: a PostgreSQL case without a server is skipped (failed under CI).
#define REQUIRE_BACK_OFFICE(kind)                    \
    do {                                             \
        if ((kind) == testenv::BackOffice::PostgreSQL) \
            REQUIRE_PG();                            \
    } while (0)

#define TAVMO_ON_BACK_OFFICES(Suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(BackOffices, Suite, ::testing::ValuesIn(testenv::BackOfficesOfThisProgram()), \
                             [](const ::testing::TestParamInfo<testenv::BackOffice>& info) {               \
                                 return testenv::BackOfficeName(info.param);                               \
                             })

// A suite whose cases need PostgreSQL itself (a network link): its cases exist
// only in a program that runs on PostgreSQL.
#define TAVMO_ON_POSTGRES_ONLY(Suite)                                                                   \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Suite);                                               \
    INSTANTIATE_TEST_SUITE_P(BackOffices, Suite, ::testing::ValuesIn(testenv::PostgresOfThisProgram()), \
                             [](const ::testing::TestParamInfo<testenv::BackOffice>& info) {             \
                                 return testenv::BackOfficeName(info.param);                             \
                             })
