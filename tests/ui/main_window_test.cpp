/*
 * Drives the agent's main window through its real widgets and checks what the user sees, what
 * reaches the config file and when the window goes away. The Window fixture builds an AgentWindow
 * and puts a SyncAgentGUI on it, with a temporary directory, a fixed clock and a scripted folder
 * dialog. start() has to run first, since both pointers are empty until then. Tests then act on
 * widgets, run the Qt event loop so that posted work such as console lines arrives, and compare
 * labels, the record in memory and the JSON on disk.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent_fixture.h"
#include "builds/build_profile.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/control_row.h"
#include "ui/folder_dialog.h"
#include "ui/qt_ui_poster.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::write_file;

// Five passes, so that events posted by a handler in one pass are delivered in a later one. The 50
// is an upper limit in milliseconds for each pass, not a wait: a pass ends early when nothing is
// pending. Work posted with a delay may therefore still be outstanding afterwards; settles() is
// the one to use for that.
void process_events() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Layouts settle through posted events; on a busy machine that can take more than one pass.
template <typename Predicate>
bool settles(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    // The predicate runs once per round and may do work of its own, as the shutdown test does to
    // deliver deletions. The limit is about three seconds.
    while (!done() && timer.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Asked once more, so a condition that came true in the last round still counts when the time
    // is up.
    return done();
}

// Answers folder dialogs from a script and remembers where each one started.
class ScriptedFolderDialog final : public FolderDialog {
public:
    // An empty answer plays the part of a cancelled dialog. The start folder is recorded either
    // way, so a test can check it after a cancel too.
    QString choose(QWidget*, const QString& start) override {
        starts.push_back(start);
        return answer;
    }
    QString answer;
    std::vector<QString> starts;
};

class Window : public ::testing::Test {
protected:
    // The config text is written before the agent is built, so the agent meets it as a file left
    // by an earlier run. Without an argument the directory holds no config file at all, which is
    // the first-start case.
    void start(std::optional<std::string> config_file = std::nullopt) {
        if (config_file) write_file(path(), *config_file);
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(),
            AgentSetup{path(), *platform, clock, dialog, current_build(), testing::test_agent_timeouts()});
        // The update check the agent starts with runs on its own thread; its line lands before
        // the test goes on, so every test starts from the same console.
        agent->startup_update_check().wait();
        // The wait above covers only the check itself; its line enters the log area when the event
        // loop runs here.
        process_events();
    }

    std::filesystem::path path() const { return dir / CONFIG_FILE; }

    std::vector<std::string> console_messages() const {
        std::vector<std::string> out;
        const QStringList lines = agent->widgets().log_area->toPlainText().split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // Cuts off the time stamp: "[15/12/2026 10:20:30] " is 22 characters, brackets and
            // trailing space included.
            const std::string message = line.mid(22).toStdString();
            // Lines that is_trap_proxy_line recognises are left out, so the sizes and positions
            // the tests check count only the remaining lines.
            if (!testing::is_trap_proxy_line(message)) out.push_back(message);
        }
        return out;
    }

    // The ordered variant keeps the keys as they stand in the file, which lets a test check their
    // order. A missing or malformed file makes this throw, and the test fails.
    nlohmann::ordered_json on_disk() const { return nlohmann::ordered_json::parse(read_file(path())); }

    // The order of these members matters, because they are destroyed from the last to the first:
    // the agent goes before its window, and both go before the dialog, platform, clock and
    // directory they were set up with.
    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    ScriptedFolderDialog dialog;
    std::unique_ptr<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

// Collects the texts of all descendants of one widget type, hidden ones included, in the order
// findChildren walks the tree. Comparing whole lists therefore pins the order of the widgets as
// well as their wording. A group box has a title() and no text(), so the choice must be made at
// compile time.
template <typename T>
std::vector<std::string> texts_of(QWidget* root) {
    std::vector<std::string> out;
    for (T* w : root->findChildren<T*>()) {
        if constexpr (std::is_same_v<T, QGroupBox>)
            out.push_back(w->title().toStdString());
        else
            out.push_back(w->text().toStdString());
    }
    return out;
}

// With no config file, the values in the form are the agent's defaults. The lists are compared in
// full, so an added, renamed or moved widget has to be entered here as well.
TEST_F(Window, FirstStartShowsTheFormAndWritesNothing) {
    start();
    EXPECT_EQ(root->windowTitle().toStdString(), "Orvanta - Agente de Sincronizacao (v1.2.0)");
    EXPECT_EQ(root->size(), QSize(700, 600));

    EXPECT_EQ(texts_of<QGroupBox>(root.get()),
              (std::vector<std::string>{"Configuracoes de Sincronizacao",
                                        "Integracao GFE / Protheus (entrega automatica de CT-e)",
                                        "Contadores de Sincronizacao", "Logs de Operacao"}));
    EXPECT_EQ(
        texts_of<QLabel>(root.get()),
        (std::vector<std::string>{
            "URL do Orvanta (API):", "Pasta Local de XMLs (Saida):", "Pasta de Download:",
            "Intervalo de Varredura (segundos):", "Usuário do Portal:", "Senha do Portal:",
            "Pasta de destino (MV_XMLDIR do Protheus):", "Usuario de rede (opcional):",
            "Senha de rede (opcional):",
            "A pasta e as credenciais de rede ficam so neste computador - nunca sao enviadas pro Orvanta.",
            "Upload (Enviados):", "Total: 0", "Hoje: 0", "Download (Baixados):", "Total: 0", "Hoje: 0"}));
    EXPECT_EQ(texts_of<QPushButton>(root.get()),
              (std::vector<std::string>{"Procurar...", "Procurar...", "Procurar...", "Zerar", "Zerar",
                                        "Zerar", "Zerar", "Salvar Configuracoes", "Sincronizar Agora",
                                        "Buscar CT-e (GFE) Agora", "Baixar Notas Agora", "Relatorio do Mes",
                                        "Verificar Atualizacao", "Sair", "Iniciar Monitoramento"}));

    const MainWindowWidgets& w = agent->widgets();
    EXPECT_EQ(w.api_url_entry->text().toStdString(), "https://app.orvanta.com.br/api/upload-xml");
    EXPECT_EQ(w.watch_folder_entry->text().toStdString(), "D:\\xml-saida\\xmls\\varandim\\saida");
    EXPECT_EQ(w.interval_entry->text().toStdString(), "60");
    EXPECT_FALSE(w.gfe_check->isChecked());
    EXPECT_EQ(w.password_entry->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.gfe_senha_rede_entry->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w.log_area->isReadOnly());
    const auto messages = console_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Sistema iniciado. Defina os caminhos e clique em 'Iniciar Monitoramento'.");
    // rfind with position 0 can match only at the very start, so this is a prefix test. The rest
    // of the line is left open and printed on failure.
    EXPECT_EQ(messages[1].rfind("Atualizacao: nao foi possivel verificar", 0), 0u) << messages[1];
    // Reads the raw text, because console_messages() has already removed the stamp that is checked
    // here.
    EXPECT_TRUE(w.log_area->toPlainText().startsWith("[15/12/2026 10:20:30] Sistema iniciado."));
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(Window, ControlRowSitsLeftAndRightAndFocusFollowsTheForm) {
    start();
    root->resize(1400, 800);
    root->show();
    auto* row = root->findChild<ControlRow*>();
    const MainWindowWidgets& w = agent->widgets();
    // Positions are taken in window coordinates, so that widgets with different parents can be
    // compared.
    auto x = [](QWidget* widget) { return widget->mapTo(widget->window(), QPoint(0, 0)).x(); };
    ASSERT_NE(row, nullptr);
    // The window starts 700 wide, where no button could sit beyond x = 1100. Asking for that
    // position as well as the unwrapped state makes sure the layout has already used the new width
    // before anything is measured.
    ASSERT_TRUE(settles([&] { return !row->is_wrapped() && x(w.btn_toggle_loop) > 1100; }));
    std::vector<QPushButton*> visual = {w.btn_save,   w.btn_sync_now,     w.btn_gfe_now, w.btn_download_now,
                                        w.btn_report, w.btn_check_update, w.btn_sair,    w.btn_toggle_loop};
    for (size_t i = 1; i < visual.size(); ++i) EXPECT_LT(x(visual[i - 1]), x(visual[i])) << i;

    // The tab order is not the visual order throughout: at the end of the row it goes to the
    // monitoring button first, then to btn_sair and btn_check_update, the reverse of how they
    // stand on screen.
    std::vector<QWidget*> focus_order = {w.api_url_entry,
                                         w.watch_folder_entry,
                                         w.btn_browse_watch,
                                         w.download_folder_entry,
                                         w.btn_browse_dl,
                                         w.interval_entry,
                                         w.username_entry,
                                         w.password_entry,
                                         w.gfe_check,
                                         w.gfe_pasta_entry,
                                         w.btn_browse_gfe,
                                         w.gfe_usuario_rede_entry,
                                         w.gfe_senha_rede_entry,
                                         w.btn_reset_geral,
                                         w.btn_reset_diario,
                                         w.btn_reset_dl_geral,
                                         w.btn_reset_dl_diario,
                                         w.btn_save,
                                         w.btn_sync_now,
                                         w.btn_gfe_now,
                                         w.btn_download_now,
                                         w.btn_report,
                                         w.btn_toggle_loop,
                                         w.btn_sair,
                                         w.btn_check_update};
    QWidget* current = focus_order.front();
    for (size_t i = 1; i < focus_order.size(); ++i) {
        current = current->nextInFocusChain();
        // The focus chain also holds widgets that take no focus, such as labels, and these are
        // passed over. isVisible() is true only in a window that is shown, so without the show()
        // above this loop would find nothing to stop at.
        while (current->focusPolicy() == Qt::NoFocus || !current->isVisible())
            current = current->nextInFocusChain();
        EXPECT_EQ(current, focus_order[i]) << "after " << i;
    }
}

TEST_F(Window, ControlRowWrapsRatherThanCuttingButtonsOff) {
    start();
    root->show();
    auto* row = root->findChild<ControlRow*>();
    ASSERT_NE(row, nullptr);
    const MainWindowWidgets& w = agent->widgets();
    auto right_edge = [](QWidget* widget) {
        return widget->mapTo(widget->window(), QPoint(widget->width(), 0)).x();
    };
    // Equal tops mean two buttons share a line; a larger top means the button has moved to a lower
    // line.
    auto top = [](QWidget* widget) { return widget->mapTo(widget->window(), QPoint(0, 0)).y(); };

    root->resize(1400, 800);
    EXPECT_TRUE(settles([&] { return !row->is_wrapped() && top(w.btn_save) == top(w.btn_toggle_loop); }));
    // The sum is 1378, so the button's right edge may fall at most 22 pixels short of the 1400
    // wide window.
    EXPECT_GE(right_edge(w.btn_toggle_loop), 1400 - 15 - 5 - 2)
        << "the monitoring button sits at the right edge";

    root->resize(400, 800);  // narrower than the form: the window keeps its minimum
    EXPECT_TRUE(settles([&] { return row->is_wrapped() && top(w.btn_toggle_loop) > top(w.btn_save); }));
    // Compared with the actual width and not with 400, since the window does not shrink that far.
    EXPECT_LE(right_edge(w.btn_toggle_loop), root->width());
}

// The stored date is one day behind the fixed clock's 15/12/2026. The two daily counters, 9 and 4,
// show as 0, while the totals 41 and 17 stay. The new date is already on disk after the start,
// with no save by the user.
TEST_F(Window, NewDayShowsZeroTodayAndKeepsTotals) {
    start(R"({"contador_geral": 41, "contador_diario": 9, "contador_download_geral": 17,
              "contador_download_diario": 4, "contador_data": "2026-12-14"})");
    const MainWindowWidgets& w = agent->widgets();
    EXPECT_EQ(w.lbl_geral->text(), "Total: 41");
    EXPECT_EQ(w.lbl_diario->text(), "Hoje: 0");
    EXPECT_EQ(w.lbl_dl_geral->text(), "Total: 17");
    EXPECT_EQ(w.lbl_dl_diario->text(), "Hoje: 0");
    EXPECT_EQ(on_disk()["contador_data"], "2026-12-15");
}

// One row of the reset test. The pointers to members let a single test body pick its button and
// its label from the widgets struct.
struct ResetCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    QPushButton* MainWindowWidgets::*button;
    const char* key;
    QLabel* MainWindowWidgets::*label;
    const char* label_text;
    const char* line;
};

class Resets : public Window, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(Resets, ZeroOneCounterRewriteTheFileAndLog) {
    const ResetCase& c = GetParam();
    // The four counters differ and none is zero, so a mix-up between them shows. The date is the
    // fixed clock's own day, which keeps the new-day reset from clearing the daily counters before
    // the click.
    start(R"({"contador_geral": 5, "contador_diario": 4, "contador_download_geral": 3,
              "contador_download_diario": 2, "contador_data": "2026-12-15"})");
    (agent->widgets().*c.button)->click();
    process_events();

    EXPECT_EQ((agent->widgets().*c.label)->text().toStdString(), c.label_text);
    auto disk = on_disk();
    nlohmann::ordered_json expected = {{"contador_geral", 5},
                                       {"contador_diario", 4},
                                       {"contador_download_geral", 3},
                                       {"contador_download_diario", 2}};
    // Only the counter under test may change. The "diario" case, for example, expects 5, 0, 3 and
    // 2 on disk, so a reset that also touched a neighbour would fail.
    expected[c.key] = 0;
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(disk[key], value) << key;
    EXPECT_EQ(disk["contador_data"], "2026-12-15");
    EXPECT_EQ(console_messages().back(), c.line);
}

// Each of the four reset buttons is one case. The lambda names the tests after the case, so a
// failure reads ".../diario" and not ".../1".
INSTANTIATE_TEST_SUITE_P(
    Counters, Resets,
    ::testing::Values(
        ResetCase{"geral", &MainWindowWidgets::btn_reset_geral, "contador_geral",
                  &MainWindowWidgets::lbl_geral, "Total: 0", "Contador de upload geral zerado."},
        ResetCase{"diario", &MainWindowWidgets::btn_reset_diario, "contador_diario",
                  &MainWindowWidgets::lbl_diario, "Hoje: 0", "Contador de upload diario zerado."},
        ResetCase{"dl_geral", &MainWindowWidgets::btn_reset_dl_geral, "contador_download_geral",
                  &MainWindowWidgets::lbl_dl_geral, "Total: 0", "Contador de download geral zerado."},
        ResetCase{"dl_diario", &MainWindowWidgets::btn_reset_dl_diario, "contador_download_diario",
                  &MainWindowWidgets::lbl_dl_diario, "Hoje: 0", "Contador de download diario zerado."}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST_F(Window, SaveCopiesTheFieldsTrimmedExceptTheNetworkPassword) {
    // "extra" is a key the form has no field for. It must survive the save and keep its place as
    // the first key.
    start(R"({"extra": "fica", "interval_seconds": 60, "contador_data": "2026-12-15"})");
    const MainWindowWidgets& w = agent->widgets();
    const std::string before_typing = read_file(path());
    w.api_url_entry->setText("  http://127.0.0.1:9/api/upload-xml ");
    w.watch_folder_entry->setText(" /dados/xml ");
    // Saving does not check the interval: the text is trimmed and stored as "abc", replacing the
    // number 60 with a string.
    w.interval_entry->setText(" abc ");
    // U+2003 is an em space and the U+00A0 below a no-break space, so trimming has to cover
    // Unicode spaces and not only the ASCII one.
    w.username_entry->setText("\u2003ana ");
    w.password_entry->setText(" senha\u00A0");
    w.gfe_check->setChecked(true);
    w.gfe_usuario_rede_entry->setText(" dominio\\ana ");
    // The one field that is stored exactly as typed, with both its leading space and its trailing
    // no-break space. The portal password above is trimmed like the other fields.
    w.gfe_senha_rede_entry->setText(" rede\u00A0");
    process_events();
    EXPECT_EQ(read_file(path()), before_typing) << "typing writes nothing";

    w.btn_save->click();
    process_events();

    // The record in memory is checked first and the file after it, because a save has to update
    // both.
    auto record = agent->config().snapshot();
    EXPECT_EQ(record["api_url"], "http://127.0.0.1:9/api/upload-xml");
    EXPECT_EQ(record["watch_folder"], "/dados/xml");
    EXPECT_EQ(record["interval_seconds"], "abc");
    EXPECT_EQ(record["username"], "ana");
    EXPECT_EQ(record["password"], "senha");
    EXPECT_EQ(record["gfe_ativo"], true);
    EXPECT_EQ(record["gfe_usuario_rede"], "dominio\\ana");
    EXPECT_EQ(record["gfe_senha_rede"], " rede\u00A0");
    auto disk = on_disk();
    EXPECT_EQ(disk.begin().key(), "extra");
    EXPECT_EQ(disk["interval_seconds"], "abc");
    EXPECT_EQ(disk["gfe_ativo"], true);
    EXPECT_EQ(console_messages().back(), "Configuracoes salvas com sucesso.");
}

TEST_F(Window, SaveIntoAReadOnlyFileStillLogsAndKeepsTheValues) {
    const std::string original = R"({"username": "antes", "contador_data": "2026-12-15"})";
    start(original);
    // Done after start(), so that the start itself meets a writable file. The owner keeps the read
    // right, which read_file() below needs.
    std::filesystem::permissions(path(), std::filesystem::perms::owner_read);
    agent->widgets().username_entry->setText("depois");
    agent->widgets().btn_save->click();
    process_events();

    // Memory and file part ways here: the file keeps its old bytes, while the running agent goes
    // on with the new user name.
    EXPECT_EQ(read_file(path()), original);
    EXPECT_EQ(agent->config().text(keys::USERNAME), "depois");
    EXPECT_EQ(console_messages().back(), "Configuracoes salvas com sucesso.");
}

TEST_F(Window, FolderChoosersNormaliseAndCancelKeepsTheField) {
    start();
    const MainWindowWidgets& w = agent->widgets();
    // The folder dialog answers with "/" on every system; the field shows the system's own form.
    const bool windows = platform->is_windows();
    // The trailing space is deliberate: the dialog must be started with the field's text as it
    // stands, untrimmed.
    const std::string typed = windows ? "D:\\dados\\xml " : "/dados/xml ";
    const std::string chosen = windows ? "C:\\mnt\\nfe\\saida" : "/mnt/nfe/saida";
    w.watch_folder_entry->setText(QString::fromStdString(typed));

    // Doubled separators, "." parts and the closing slash must all go: "/mnt//nfe/./saida/"
    // becomes "/mnt/nfe/saida".
    dialog.answer = windows ? "C:/mnt//nfe/./saida/" : "/mnt//nfe/./saida/";
    w.btn_browse_watch->click();
    // No event processing is needed in between, since click() runs the handler directly and the
    // scripted dialog answers at once.
    EXPECT_EQ(agent->settings().watch_folder_var.get(), chosen);
    EXPECT_EQ(dialog.starts.back().toStdString(), typed);

    // From here on every dialog is cancelled, so the download folder keeps its default and the GFE
    // folder keeps its two spaces.
    dialog.answer.clear();
    w.btn_browse_dl->click();
    EXPECT_EQ(agent->settings().download_folder_var.get(), "D:\\ORVANTA-DOWNLOAD");

    // An empty GFE folder opens the dialog at the watch folder; spaces alone are a text.
    w.gfe_pasta_entry->setText("");
    w.btn_browse_gfe->click();
    EXPECT_EQ(dialog.starts.back().toStdString(), chosen);
    w.gfe_pasta_entry->setText("  ");
    w.btn_browse_gfe->click();
    EXPECT_EQ(dialog.starts.back().toStdString(), "  ");
    EXPECT_EQ(agent->settings().gfe_pasta_var.get(), "  ");
}

TEST_F(Window, LinesFromAWorkerArriveInOrderAfterTheHandlerReturns) {
    start();
    std::thread worker([this] {
        for (int i = 0; i < 500; ++i) agent->log("linha " + std::to_string(i));
    });
    // After the join all 500 lines have been handed over, yet the GUI thread has not run its loop,
    // so the console still shows only the two start lines.
    worker.join();
    EXPECT_EQ(console_messages().size(), 2u) << "nothing is inserted until the event loop runs";
    process_events();

    auto lines = console_messages();
    // Two start lines and 500 from the worker; the loop below skips the first two by its offset.
    ASSERT_EQ(lines.size(), 502u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(lines[static_cast<size_t>(i) + 2], "linha " + std::to_string(i));
}

TEST_F(Window, TheConsoleKeepsOnlyItsNewestLines) {
    start();
    // One hundred lines more than the console holds, enough to push out the start lines and the
    // oldest of these.
    constexpr int kLines = kConsoleMaxLines + 100;
    for (int i = 0; i < kLines; ++i) agent->log("linha " + std::to_string(i));
    process_events();
    const auto lines = console_messages();
    ASSERT_GE(lines.size(), static_cast<std::size_t>(kConsoleMaxLines - 1));
    ASSERT_LE(lines.size(), static_cast<std::size_t>(kConsoleMaxLines));
    // The newest lines, in order, with nothing missing between them.
    const int first = kLines - static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "linha " + std::to_string(first + static_cast<int>(i))) << i;
}

TEST_F(Window, ADisabledActionButtonLosesItsColour) {
    start();
    QPushButton* b = agent->widgets().btn_sync_now;
    // The button's face just inside its border, away from the text.
    const auto face = [b] { return b->grab().toImage().pixelColor(b->width() / 2, 2); };
    const QColor enabled = face();
    b->setEnabled(false);
    const QColor disabled = face();
    EXPECT_GT(enabled.hsvSaturation(), 100) << enabled.name().toStdString();
    // A saturation of exactly 0 means a pure grey, and the lightness check asks for a pale one.
    // Both scales run from 0 to 255.
    EXPECT_EQ(disabled.hsvSaturation(), 0) << disabled.name().toStdString();
    EXPECT_GT(disabled.lightness(), 180) << disabled.name().toStdString();
}

TEST(QtPoster, RunsPostsInOrderHonoursDelaysAndDropsEverythingAfterShutdown) {
    QObject target;
    QtUiPoster poster(&target);
    std::vector<std::string> ran;
    QElapsedTimer clock;
    clock.start();
    // Stays negative until the delayed post has run, which is what settles() waits for below.
    qint64 delayed_at = -1;
    poster.post([&] { ran.push_back("first"); });
    // Posted between the two immediate ones to show that a delayed post does not hold back those
    // that come after it.
    poster.post([&] { delayed_at = clock.elapsed(); }, 200);
    poster.post([&] { ran.push_back("second"); });
    process_events();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(settles([&] { return delayed_at >= 0; }));
    // The timer and this clock read the time apart and round it each their own way (on Windows
    // the timer's ticks are whole milliseconds): one millisecond is the clocks', not the delay's.
    EXPECT_GE(delayed_at, 199);

    // The target still lives: only the shutdown keeps these from running.
    poster.shutdown();
    poster.post([&] { ran.push_back("after shutdown"); });
    poster.post([&] { ran.push_back("after shutdown, delayed"); }, 1);
    process_events();
    // Longer than the 1 ms delay, so a delayed post that had survived the shutdown would be due in
    // the next pass.
    QThread::msleep(20);
    process_events();
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(Window, ClosingTheWindowEndsTheAgentAndDropsLaterPosts) {
    start();
    // Fetched while the window exists and used again after it is gone; the agent itself lives
    // until the fixture ends.
    AgentContext& ctx = agent->context();
    agent->runtime().start_monitoring();
    // The unique_ptr has to let go, or the fixture would delete the window a second time. The
    // QPointer turns null by itself once the window is destroyed.
    QPointer<AgentWindow> window = root.release();  // "Fechar" deletes it, as in the agent
    window->close();
    ASSERT_NE(agent->close_dialog(), nullptr) << "a close request asks first";
    // Asking to close changes nothing yet: monitoring goes on until the user confirms with the
    // dialog's button.
    EXPECT_TRUE(agent->runtime().monitoring_on());
    agent->close_dialog()->btn_fechar()->click();
    EXPECT_FALSE(agent->runtime().monitoring_on());
    process_events();
    // processEvents() called outside a running event loop does not carry out deferred deletions,
    // so they are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "a close request destroys the window";
    ctx.log.log("tarde demais");  // posted to a console that is gone: dropped
    process_events();
}

TEST_F(Window, AShutdownRequestClosesTheWindowHalfASecondLater) {
    start();
    QPointer<AgentWindow> window = root.release();  // the close deletes it, as in the agent
    QElapsedTimer timer;
    timer.start();
    // As the runtime asks once a replacement was launched, from the updater's worker.
    std::thread([&] { agent->shutdown_requested(); }).join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isNull()) << "the last lines still have time to reach the console";
    // Deferred deletions are delivered in each round, since settles() alone would never see the
    // window go.
    ASSERT_TRUE(settles([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    // The timer was started before the request, so it can only read more than the true delay. The
    // limit in settles() bounds the delay from above.
    EXPECT_GE(timer.elapsed(), 500);
}

}  // namespace
}  // namespace orvanta
