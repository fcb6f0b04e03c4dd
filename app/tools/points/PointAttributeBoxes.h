// The point attributes a LAS export writes: sixteen check boxes (X, Y and Z always on) in four
// columns, and "Select All" / "Unselect All" for the thirteen optional ones. The boxes carry
// the object names the export dialogs' slots and tests find them by.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QRadioButton;

class PointAttributeBoxes : public QWidget {
    Q_OBJECT

public:
    explicit PointAttributeBoxes(QWidget* parent = nullptr);

    // "xyz" and one letter per ticked optional box, in the fixed order tiarcunRGBped: the
    // column order of the export.
    QString FieldString() const;
    // Ticks or clears the thirteen optional boxes.
    void SetOptional(bool on);

private:
    struct Optional {
        QCheckBox* box;
        char letter;
    };
    std::vector<Optional> optional_; // in letter order
};
