/*
 * Fills a handler's fields from one parsed message; when the field count is not four, only the
 * command is stored.
 */
#include "mail.h"

#include "parse_it.h"

int CMail::Init(const QString& command, QStringView fieldList, const QString& body) {
    m_strCommand = command;
    CParseIt parser;
    parser.Parse(fieldList, u",");
    if (parser.GetCount() != 4) return 0;
    parser.GetCString(1, m_strSourceMachine);
    parser.GetCString(2, m_strSourceApp);
    parser.GetCString(3, m_strTargetMachine);
    parser.GetCString(4, m_strTargetApp);
    m_strBody = body;
    return 1;
}
