/*
 * Lays out two groups of buttons in a three-column grid, on one line or two. The constructor wraps
 * each group in a fixed-size widget and starts unwrapped; resizeEvent then compares the new width
 * with the groups' combined size hints and calls arrange when the answer changes. height_at
 * applies the same test to a width the row does not have yet, so the two conditions must stay in
 * step.
 */
#include "ui/control_row.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

namespace orvanta {

namespace {

// Each button has 5 pixels of free space on its left and right.
QWidget* button_group(const std::vector<QPushButton*>& buttons) {
    auto* group = new QWidget;
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QPushButton* b : buttons) {
        auto* cell = new QWidget;
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(5, 0, 5, 0);
        cell_layout->addWidget(b);
        layout->addWidget(cell);
    }
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group;
}

}  // namespace

// The right list runs from the edge inwards but button_group fills left to right, so it is
// reversed: {A, B, C} shows as C B A.
ControlRow::ControlRow(const std::vector<QPushButton*>& left, const std::vector<QPushButton*>& right)
    : left_group_(button_group(left)),
      right_group_(button_group({right.rbegin(), right.rend()})),
      grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    grid_->setVerticalSpacing(6);
    // The empty middle column takes the spare width and keeps the groups at opposite edges.
    grid_->setColumnStretch(1, 1);
    arrange(false);
}

void ControlRow::arrange(bool wrapped) {
    wrapped_ = wrapped;
    grid_->removeWidget(left_group_);
    grid_->removeWidget(right_group_);
    if (wrapped) {
        grid_->addWidget(left_group_, 0, 0, 1, 3, Qt::AlignLeft);
        grid_->addWidget(right_group_, 1, 0, 1, 3, Qt::AlignRight);
    } else {
        grid_->addWidget(left_group_, 0, 0, Qt::AlignLeft);
        grid_->addWidget(right_group_, 0, 2, Qt::AlignRight);
    }
}

QSize ControlRow::minimumSizeHint() const {
    const int width = std::max(left_group_->sizeHint().width(), right_group_->sizeHint().width());
    return {width, grid_->minimumSize().height()};
}

int ControlRow::height_at(int width) const {
    const QSize left = left_group_->sizeHint();
    const QSize right = right_group_->sizeHint();
    // With groups 300 and 250 wide, 550 still fits one line and 549 gives two, with the grid's
    // vertical spacing between them.
    if (width >= left.width() + right.width()) return std::max(left.height(), right.height());
    return left.height() + grid_->verticalSpacing() + right.height();
}

void ControlRow::resizeEvent(QResizeEvent* event) {
    const int needed = left_group_->sizeHint().width() + right_group_->sizeHint().width();
    const bool wrap = event->size().width() < needed;
    // Rearranging only on a change avoids needless layout work on each resize step.
    if (wrap != wrapped_) arrange(wrap);
    QWidget::resizeEvent(event);
}

}  // namespace orvanta
