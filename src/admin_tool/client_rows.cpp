/*
 * Rows stay in m_rows in order of arrival, and only m_order, a list of indexes into it, is kept
 * sorted, so the indexes held by m_byFoldedName stay valid when a row is inserted. Update
 * announces a new row at once but only widens a pending range for a changed text, which
 * FlushChanges later sends as one signal. That range holds places in m_order, not indexes into
 * m_rows.
 */
#include "client_rows.h"

#include <algorithm>

#include "ascii_case.h"

namespace {

constexpr int kColumns = 2;  // computer name, date text

// The list's order: the greater name first.
bool ComesBefore(const QString& a, const QString& b) {
    // Strictly greater by UTF-16 code unit, so "b" (98) stands above "a" (97), and both stand
    // above "B" (66).
    return QString::compare(a, b, Qt::CaseSensitive) > 0;
}

}  // namespace

int ClientRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_order.size());
}

int ClientRows::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ClientRows::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(m_order.size())) {
        return {};
    }
    const Row& row = m_rows[std::size_t(m_order[std::size_t(index.row())])];
    return index.column() == 0 ? row.name : row.text;
}

QVariant ClientRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_headers.size()) {
        return {};
    }
    return m_headers[section];
}

void ClientRows::SetHeaders(const QStringList& headers) {
    m_headers = headers;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int ClientRows::PlaceOf(const QString& name) const {
    const auto at = std::partition_point(m_order.begin(), m_order.end(), [&](int i) {
        return ComesBefore(m_rows[std::size_t(i)].name, name);
    });
    return int(at - m_order.begin());
}

void ClientRows::Update(const QString& name, const QString& text) {
    const QString key = AsciiLowerCopy(name);
    const auto known = m_byFoldedName.constFind(key);
    if (known != m_byFoldedName.cend()) {
        Row& row = m_rows[std::size_t(*known)];
        if (row.text == text) return;
        row.text = text;
        // Searches by the stored spelling, not the received one: "pc1" may update the row "PC1",
        // whose place follows from its capitals.
        const int place = PlaceOf(row.name);
        m_changedFirst = m_changedFirst < 0 ? place : std::min(m_changedFirst, place);
        m_changedLast = std::max(m_changedLast, place);
        return;
    }
    const int place = PlaceOf(name);
    if (m_changedFirst >= 0) {  // rows move down below the new one
        // With 2 to 5 pending, a new row at 3 makes it 2 to 6; one at 2 makes it 3 to 6.
        if (m_changedFirst >= place) ++m_changedFirst;
        if (m_changedLast >= place) ++m_changedLast;
    }
    beginInsertRows({}, place, place);
    m_rows.push_back({name, text});
    m_order.insert(m_order.begin() + place, int(m_rows.size() - 1));
    m_byFoldedName.insert(key, int(m_rows.size() - 1));
    endInsertRows();
}

void ClientRows::FlushChanges() {
    if (m_changedFirst < 0) return;
    const QModelIndex first = index(m_changedFirst, 1), last = index(m_changedLast, 1);
    // Cleared before the signal, so an Update made by a receiver starts a new range instead of
    // being wiped out.
    m_changedFirst = m_changedLast = -1;
    Q_EMIT dataChanged(first, last, {Qt::DisplayRole});
}
