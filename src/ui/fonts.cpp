/*
 * Builds fonts from ordered lists of families, of which Qt uses the first one installed, so the
 * order is the preference.
 */
#include "ui/fonts.h"

#include <QStringList>

namespace orvanta {

QFont arial_font(int point_size, bool bold, bool italic) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"),
                      QStringLiteral("DejaVu Sans")});
    // The hint steers Qt's substitute when none of the listed families is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(point_size);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QFont console_font(int point_size) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Courier New")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(point_size);
    return font;
}

}  // namespace orvanta
