// A window showing a comma-separated table file page by page: the header and the first
// rows at once, more rows as the user scrolls towards the end.
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

namespace Ui {
class AttributeTable;
}

class AttributeTable : public QWidget {
    Q_OBJECT
public:
    QString FilePath;

    explicit AttributeTable(QWidget* parent);
    ~AttributeTable() override;
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;

    void LoadTable();

    Ui::AttributeTable* ui;

public slots:
    void UpdateTable(int value);

private:
    void AppendRow(const QStringList& fields);

    // Where the next unread line starts, so a step need not re-read the file from its start.
    struct ReadMark {
        qint64 offset = -1;
        int lineNumber = 0; // number of the line at offset (header -1, data from 0)
        int rows = -1;      // rows shown when the mark was taken
        qint64 size = -1;
        QDateTime modified;
    } mark_;
};
