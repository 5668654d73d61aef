/*
 * Exercises DailyFileSink on a real temporary folder: one file per day, a size cap, appending
 * after a restart, removal of old files, and recovery when the file cannot be opened. The fixture
 * owns the folder, the clock and the list of notices that the sink reports. Tests move time by
 * assigning a new value to the clock between writes, then compare file names and contents byte for
 * byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "log/file_sink.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

using testing::names_in;

class DailyLogFile : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Initialised from dir, so it must stay declared after it. The tests do not create this folder
    // as such before the sink is built.
    fs::path logs = dir / "logs";
    // One second before midnight. The sink has to look at this same object on each write, because
    // a test changes the day by assigning to it.
    FixedClock clock = testing::make_fixed_clock(2026, 12, 15, 23, 59, 59);
    std::vector<std::string> notices;
    // Collects what the sink reports outside the log file; an empty list at the end means no
    // trouble was reported.
    DailyFileSink::Report report = [this](const std::string& notice) { notices.push_back(notice); };
};

TEST_F(DailyLogFile, ADayChangeStartsANewFileAndEachFileHoldsItsDaysLines) {
    DailyFileSink sink(logs, clock, report);
    sink.write("[15/12/2026 23:59:59] Varredura finalizada. Escaneados: 1 | Enviados: 1\n");
    // UTF-8 bytes must reach the file unchanged.
    sink.write("[15/12/2026 23:59:59] Jos\xC3\xA9 \xE2\x80\x94 ok\n");
    clock = testing::make_fixed_clock(2026, 12, 16, 0, 0, 1);
    sink.write("[16/12/2026 00:00:01] GFE: nenhum CT-e pendente de entrega.\n");

    EXPECT_EQ(names_in(logs), (std::vector<std::string>{"orvanta-2026-12-15.log", "orvanta-2026-12-16.log"}));
    EXPECT_EQ(testing::read_file(logs / "orvanta-2026-12-15.log"),
              "[15/12/2026 23:59:59] Varredura finalizada. Escaneados: 1 | Enviados: 1\n"
              "[15/12/2026 23:59:59] Jos\xC3\xA9 \xE2\x80\x94 ok\n");
    EXPECT_EQ(testing::read_file(logs / "orvanta-2026-12-16.log"),
              "[16/12/2026 00:00:01] GFE: nenhum CT-e pendente de entrega.\n");
    EXPECT_TRUE(notices.empty());
}

TEST_F(DailyLogFile, ADaysFileStopsAtItsCapWithOneLineAndTheNextDayStartsAfresh) {
    const std::string line = "[15/12/2026 23:59:59] Erro: Pasta local 'D:\\x' nao encontrada.\n";
    // The cap arithmetic below rests on this length, so an edit to the line fails here first.
    ASSERT_EQ(line.size(), 63u);
    // A restart the same day counts what the file already holds.
    testing::write_file(logs / "orvanta-2026-12-15.log", line);
    {
        DailyFileSink sink(logs, clock, report, 200);
        // One line of 63 bytes is already there. Two more make 189, and a third would make 252,
        // over the cap of 200, so the other 48 writes leave only the notice. The notice itself is
        // written although it takes the file past the cap.
        for (int i = 0; i < 50; ++i) sink.write(line);
        clock = testing::make_fixed_clock(2026, 12, 16, 0, 0, 1);
        // The same sink goes on, which shows that the count and the stopped state end with the
        // day.
        sink.write(line);
    }
    const std::string notice =
        "[15/12/2026 23:59:59] Log: o arquivo de log de hoje chegou a 200 bytes; as demais linhas de hoje "
        "vao "
        "apenas para o console.\n";
    EXPECT_EQ(testing::read_file(logs / "orvanta-2026-12-15.log"), line + line + line + notice);
    EXPECT_EQ(testing::read_file(logs / "orvanta-2026-12-16.log"), line);
    EXPECT_TRUE(notices.empty());
}

TEST_F(DailyLogFile, ARestartTheSameDayAppends) {
    testing::write_file(logs / "orvanta-2026-12-15.log", "antes\n");
    // The temporary sink is destroyed at the end of this statement, before the file is read.
    DailyFileSink(logs, clock, report).write("depois\n");
    EXPECT_EQ(testing::read_file(logs / "orvanta-2026-12-15.log"), "antes\ndepois\n");
}

TEST_F(DailyLogFile, FilesOfMoreThanThirtyDaysAgoGoAtStartAndAtTheDayChange) {
    for (const char* name : {"orvanta-2026-11-14.log", "orvanta-2026-11-15.log", "orvanta-2026-11-16.log",
                             "orvanta-2025-12-20.log", "orvanta-2026-12-15.log", "orvanta-2026-13-01.log",
                             "orvanta-old.log", "notas.txt"})
        testing::write_file(logs / name, "x\n");

    // Construction alone must do the removal, as nothing has been written when the names are
    // compared.
    DailyFileSink sink(logs, clock, report);
    // 15/12 minus 30 days is 15/11: that day is kept, the one before it and older are gone; names
    // that are not ours, or not a date, stay.
    EXPECT_EQ(names_in(logs), (std::vector<std::string>{"notas.txt", "orvanta-2026-11-15.log",
                                                        "orvanta-2026-11-16.log", "orvanta-2026-12-15.log",
                                                        "orvanta-2026-13-01.log", "orvanta-old.log"}));

    sink.write("hoje\n");
    // On 16/12 the limit moves to 16/11, so the file of 15/11 is now too old, but it goes only
    // with the next write.
    clock = testing::make_fixed_clock(2026, 12, 16, 8);
    EXPECT_TRUE(fs::exists(logs / "orvanta-2026-11-15.log"))
        << "nothing is removed before the day's first line";
    sink.write("amanha\n");
    EXPECT_EQ(names_in(logs), (std::vector<std::string>{"notas.txt", "orvanta-2026-11-16.log",
                                                        "orvanta-2026-12-15.log", "orvanta-2026-12-16.log",
                                                        "orvanta-2026-13-01.log", "orvanta-old.log"}));
}

TEST_F(DailyLogFile, AFileThatCannotBeWrittenIsReportedOnceAndComesBackWhenItCan) {
    // A file where the folder should be: nothing can be created under it.
    testing::write_file(logs, "not a folder");
    DailyFileSink sink(logs, clock, report);
    for (int i = 0; i < 5; ++i) sink.write("linha perdida\n");
    ASSERT_EQ(notices.size(), 1u);
    // rfind with position 0 tests for a prefix: it returns 0 only if the notice begins with this
    // text.
    EXPECT_EQ(notices[0].rfind("OrvantaSync: nao foi possivel abrir o arquivo de log ", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find("orvanta-2026-12-15.log"), std::string::npos) << notices[0];

    // Clears the obstacle while the sink lives on. The next write must create the folder and the
    // file; the five lost lines are not written later, and recovery brings no second notice.
    fs::remove(logs);
    sink.write("de volta\n");
    EXPECT_EQ(testing::read_file(logs / "orvanta-2026-12-15.log"), "de volta\n");
    EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
}  // namespace orvanta
