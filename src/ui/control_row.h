#pragma once

#include <QWidget>
#include <vector>

class QGridLayout;
class QPushButton;

namespace orvanta {

// The row of action buttons: one group from the left edge, one packed from the right edge
// inwards. When the window is too narrow for both on one line, the right group moves to a
// second line, still against the right edge, instead of being cut off.
class ControlRow final : public QWidget {
    Q_OBJECT

public:
    // left: in order from the left edge; right: in order from the right edge inwards.
    ControlRow(const std::vector<QPushButton*>& left, const std::vector<QPushButton*>& right);

    bool is_wrapped() const { return wrapped_; }

    // The height the row takes when it is `width` wide: one line, or two once it wraps.
    int height_at(int width) const;

    // Narrow enough for the wider of the two groups: the row wraps rather than forcing the
    // window wider.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool wrapped);

    QWidget* left_group_;
    QWidget* right_group_;
    QGridLayout* grid_;
    bool wrapped_ = false;
};

}  // namespace orvanta
