// The inspection keeps its XML readers between documents and shares them among threads. Runs
// on threads that start, inspect and end, several at once, must each get their own answers, and
// the threads' ends must leave the heap whole: a program with a window lives on after every
// button's thread has gone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/test_agent.h"
#include "upload/xml_inspect.h"

namespace orvanta {
namespace {

std::string nfe(const std::string& cnpj, const std::string& date) {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide><dhEmi>" + date +
           "</dhEmi></ide><emit><CNPJ>" + cnpj + "</CNPJ></emit></infNFe></NFe></nfeProc>";
}

#ifdef _WIN32
// Every heap of the process, the C runtime's own among them, walked and checked by the system.
bool heaps_are_whole() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) {
        if (!HeapValidate(heap, 0, nullptr)) return false;
    }
    return true;
}
#endif

TEST(InspectThreads, ThreadsThatComeAndGoEachGetTheirOwnAnswers) {
    const FixedClock clock = testing::make_fixed_clock();
    // Two documents that differ in every field, and a broken one that makes its reader go.
    const std::string first = nfe("11222333000181", "2024-03-15");
    const std::string second = nfe("45781236000140", "2025-11-02");
    const std::string broken = "<nfeProc><NFe>";
    const XmlInfo first_info{"11222333000181", "NFe", "2024", "03"};
    const XmlInfo second_info{"45781236000140", "NFe", "2025", "11"};

    constexpr int kRounds = 3;
    constexpr int kThreads = 6;
    constexpr int kDocuments = 40;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<int> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kDocuments; ++i) {
                    const bool even = (i + t) % 2 == 0;
                    if (i % 7 == 3) inspect_xml_bytes(broken, "/notas/x.xml", clock);
                    const XmlInfo got = inspect_xml_bytes(even ? first : second, "/notas/a.xml", clock);
                    if (!(got == (even ? first_info : second_info))) ++wrong[t];
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t << " of round " << round;
#ifdef _WIN32
        EXPECT_TRUE(heaps_are_whole()) << "after round " << round;
#endif
    }
}

}  // namespace
}  // namespace orvanta
