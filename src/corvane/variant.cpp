/*
 * Switches a value between its empty, text and byte-array forms.
 */
#include "variant.h"

Variant Variant::FromText(const QString& text) {
    Variant v;
    v.SetText(text);
    return v;
}

Variant Variant::FromBytes(const QByteArray& bytes) {
    Variant v;
    v.SetBytes(bytes);
    return v;
}

void Variant::SetText(const QString& text) {
    m_vt = VT_BSTR;
    // Equality compares both payloads, so a leftover one would make equal texts differ.
    m_bytes = QByteArray();
    m_text = text;
}

void Variant::SetBytes(const QByteArray& bytes) {
    m_vt = VT_ARRAY | VT_UI1;
    m_text = QString();
    m_bytes = bytes;
}

void Variant::Clear() {
    m_vt = VT_EMPTY;
    m_text = QString();
    m_bytes = QByteArray();
}
