#pragma once
// The value the component carries: empty, a text (the BSTR form) or a one-dimensional byte
// array (the VT_ARRAY | VT_UI1 form). Copies share their data (Qt's implicit sharing), so a
// copy is cheap and never fails.

#include <QByteArray>
#include <QString>
#include <cstdint>

using VARTYPE = uint16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

class Variant {
public:
    Variant() = default;
    static Variant FromText(const QString& text);
    static Variant FromBytes(const QByteArray& bytes);

    VARTYPE Type() const { return m_vt; }
    bool IsText() const { return m_vt == VT_BSTR; }
    bool IsBytes() const { return m_vt == (VT_ARRAY | VT_UI1); }
    // The text of a VT_BSTR value, else empty.
    const QString& Text() const { return m_text; }
    // The bytes of a byte array; a null QByteArray when the array is missing.
    const QByteArray& Bytes() const { return m_bytes; }

    void SetText(const QString& text);
    // A null QByteArray gives the byte-array type without an array.
    void SetBytes(const QByteArray& bytes);
    void Clear();

    friend bool operator==(const Variant& a, const Variant& b) {
        return a.m_vt == b.m_vt && a.m_text == b.m_text && a.m_bytes == b.m_bytes &&
               a.m_bytes.isNull() == b.m_bytes.isNull();
    }

private:
    VARTYPE m_vt = VT_EMPTY;
    QString m_text;
    QByteArray m_bytes;
};
