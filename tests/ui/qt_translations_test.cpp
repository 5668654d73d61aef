/*
 * Checks that install_qt_portuguese turns the texts Qt supplies itself, and the default locale,
 * from English to Portuguese, and that removing the translator brings the English texts back. The
 * locale and the translator belong to the whole application, so the test undoes both.
 */
#include "ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>
#include <memory>

namespace orvanta {
namespace {

// Builds a new menu on each call, so the texts follow the translator installed at that moment.
std::vector<std::string> context_menu_texts() {
    QLineEdit entry(QStringLiteral("texto"));
    entry.selectAll();
    std::unique_ptr<QMenu> menu(entry.createStandardContextMenu());
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.push_back(action->text().section(QLatin1Char('\t'), 0, 0).toStdString());
    return texts;
}

TEST(QtTranslations, EntryMenusAndDialogButtonsSpeakPortuguese) {
    const std::vector<std::string> english = {"&Undo",  "&Redo",  "Cu&t",      "&Copy",
                                              "&Paste", "Delete", "Select All"};
    ASSERT_EQ(context_menu_texts(), english) << "Qt's own texts start in English";

    const QLocale before;
    ASSERT_EQ(QLocale().monthName(1).toStdString(), "January") << "the tests run in English";
    QTranslator* translator = install_qt_portuguese(qApp);
    EXPECT_EQ(QLocale().monthName(1).toStdString(), "janeiro");
    EXPECT_EQ(QLocale().toString(QDate(2026, 3, 5), QLocale::LongFormat).toStdString(),
              "quinta-feira, 5 de mar\xC3\xA7o de 2026");
    // Restored before the next check, which may leave the test early, so later tests still run in
    // English.
    QLocale::setDefault(before);
    ASSERT_NE(translator, nullptr) << "Qt's Portuguese translations are not installed";
    EXPECT_EQ(context_menu_texts(), (std::vector<std::string>{"&Desfazer", "&Refazer", "Recor&tar", "&Copiar",
                                                              "C&olar", "Excluir", "Selecionar tudo"}));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancelar");

    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_EQ(context_menu_texts(), english);
}

}  // namespace
}  // namespace orvanta
