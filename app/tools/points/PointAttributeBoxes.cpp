/*
 * A single table drives both the form and the field string: the constructor makes one check box
 * per row, then copies the optional ones into a list in letter order, which FieldString and
 * SetOptional walk. The radio buttons are only built and named here; the dialog that holds the
 * widget answers their clicks and calls SetOptional.
 */
#include "PointAttributeBoxes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
struct BoxSpec {
    const char* name;
    const char* text;
    char letter; // 0 for the coordinates, which are always written
};

// Form order, four to a row.
const BoxSpec kBoxes[] = {
    {"X", "X", 0},
    {"Y", "Y", 0},
    {"Z", "Z", 0},
    {"GPS_Time", "GPS Time", 't'},
    {"Intensity", "Intensity", 'i'},
    {"Scan_Angle", "Scan Angle", 'a'},
    {"number_of_the_retrun", "Number of the Return", 'r'},
    {"Classification", "Classification", 'c'},
    {"User_data", "User Data", 'u'},
    {"number_of_returns_of_given_pulse", "Number of Returns of Given Pulse", 'n'},
    {"R", "R", 'R'},
    {"G", "G", 'G'},
    {"B", "B", 'B'},
    {"Point_Source_ID", "Point Source ID", 'p'},
    {"edge_of_flight_line_flag", "Edge of Flight Line Flag", 'e'},
    {"direction_of_scan_flag", "Direction of Scan Flag", 'd'},
};
// Each non-zero letter in kBoxes has to appear here too: a box whose letter is missing is still
// shown, but it never enters optional_, so it is neither exported nor switched by SetOptional.
const char kLetterOrder[] = "tiarcunRGBped";
} // namespace

PointAttributeBoxes::PointAttributeBoxes(QWidget* parent) : QWidget(parent)
{
    auto* attributes = new QGroupBox(tr("Attributes To Export"), this);
    attributes->setObjectName(QStringLiteral("groupBox"));
    auto* grid = new QGridLayout(attributes);
    int k = 0;
    std::vector<Optional> byForm;
    for (const BoxSpec& spec : kBoxes) {
        auto* box = new QCheckBox(tr(spec.text), attributes);
        box->setObjectName(QLatin1String(spec.name));
        box->setChecked(true);
        // The coordinate boxes stay ticked and disabled, and are kept out of the list so that
        // SetOptional cannot clear them.
        if (!spec.letter)
            box->setEnabled(false);
        else
            byForm.push_back({box, spec.letter});
        // Row and column come from the running index: Scan Angle, with k = 5, lands in row 1,
        // column 1.
        grid->addWidget(box, k / 4, k % 4);
        ++k;
    }
    // The export's column order is set by kLetterOrder and not by the form, so rows of kBoxes can
    // be rearranged without changing the output. At present both orders agree.
    for (const char* l = kLetterOrder; *l; ++l)
        for (const Optional& o : byForm)
            if (o.letter == *l) optional_.push_back(o);

    auto* choice = new QGroupBox(this);
    choice->setObjectName(QStringLiteral("groupBox_3"));
    auto* row = new QHBoxLayout(choice);
    auto* all = new QRadioButton(tr("Select All"), choice);
    all->setObjectName(QStringLiteral("All_on"));
    all->setChecked(true);
    auto* none = new QRadioButton(tr("Unselect All"), choice);
    none->setObjectName(QStringLiteral("All_off"));
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(attributes);
    layout->addWidget(choice);
}

QString PointAttributeBoxes::FieldString() const
{
    QString fields = QStringLiteral("xyz");
    // With only Intensity and R ticked the result is "xyziR".
    for (const Optional& o : optional_)
        if (o.box->isChecked()) fields += QLatin1Char(o.letter);
    return fields;
}

void PointAttributeBoxes::SetOptional(bool on)
{
    for (const Optional& o : optional_) o.box->setChecked(on);
}
