// The one main of the GUI test executables: it owns the QApplication for the whole run, and
// leaves like the agent does, at once, without running exit handlers (Qt's globals would
// otherwise be torn down under widgets that workers still post to).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Window tests never need a screen; test discovery runs this main without CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ORVANTA_TEST_FONT_DIR
    // On Windows the offscreen platform does not ask the system for its fonts: it reads the font
    // files of one folder, and without one it has no font at all and draws every letter as a box
    // as wide as the font is tall, which makes the window half as wide again as it is. The folder
    // holds the faces the window asks for (Liberation Sans and Mono, metric stand-ins for Arial
    // and Consolas); agents started by the tests inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) qputenv("QT_QPA_FONTDIR", ORVANTA_TEST_FONT_DIR);
#endif
    // A window started without a configuration checks for updates at the service's real address.
    // Tests never reach outside this machine: such requests go to a closed local port instead
    // (libcurl's proxy settings), while the stand-in on the loopback address is reached directly.
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("https_proxy", "http://127.0.0.1:9");
    qputenv("no_proxy", "127.0.0.1,localhost");
    QApplication app(argc, argv);
#ifdef ORVANTA_TEST_FONT_DIR
    // No file there is the default face; Windows draws it with a sans face, and so do the tests.
    QFont::insertSubstitution(QApplication::font().family(), QStringLiteral("Liberation Sans"));
#endif
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
