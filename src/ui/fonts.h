#pragma once

#include <QFont>

namespace orvanta {

// "Arial" where installed, else a metric-compatible sans face.
QFont arial_font(int point_size, bool bold = false, bool italic = false);

// "Consolas" where installed, else another monospaced face; always monospaced.
QFont console_font(int point_size);

}  // namespace orvanta
