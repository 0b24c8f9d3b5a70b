#pragma once
// The rows of the client list: one per computer, its name as first received and its date text,
// in descending order of name (code unit by code unit, upper and lower case apart).
//
// A computer is found again by its name with ASCII letters folded (a hash), a new one is put at
// its place found by a binary search, and no row is ever taken out, so an answer costs the same
// with ten rows or twenty thousand. UI thread only.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class ClientRows : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void SetHeaders(const QStringList& headers);
    // Shows text in the row of name, adding the row at its place when the computer is new. A
    // known row's new text is told to the views by the next FlushChanges.
    void Update(const QString& name, const QString& text);
    // One change signal for the rows updated since the last: a view looks a row up in a linear
    // search, so one signal per answer would cost the list's length each.
    void FlushChanges();

private:
    struct Row {
        QString name;
        QString text;
    };
    // The place in m_order of the first row whose name does not come before name.
    int PlaceOf(const QString& name) const;

    std::vector<Row> m_rows;    // in order of arrival
    std::vector<int> m_order;   // indexes into m_rows, top to bottom
    QHash<QString, int> m_byFoldedName;
    QStringList m_headers;
    int m_changedFirst = -1, m_changedLast = -1;
};
